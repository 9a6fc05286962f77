// The real tolvex program under Xvfb: it starts, serves its front end through
// the application scheme, answers the page's commands, shows its main window
// with the saved geometry, and exits cleanly on SIGTERM.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

std::filesystem::path artifacts_dir() {
  auto dir = std::filesystem::path(TOLVEX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

// Saves the whole X screen as a PNG, so a person can look at what ran.
bool save_screenshot(const std::filesystem::path& file) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GdkWindow* root = gdk_get_default_root_window();
  int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!pixbuf) return false;
  bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return ok;
}

// A number after "name:" in xwininfo's report, or -1.
int field(const std::string& text, const std::string& name) {
  auto at = text.find(name + ":");
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + name.size() + 1);
}

TEST(Program, StartsShowsItsFrontEndAndExitsCleanly) {
  auto data_dir = std::filesystem::path(*env::get("XDG_DATA_HOME")) / "com.vantiro.code";
  write_file(data_dir / ".window-state.json",
             R"({"main": {"width": 1000, "height": 700, "x": 40, "y": 30, "maximized": false,
                          "fullscreen": false, "decorated": true}})");

  // The program keeps running this long before it is asked to exit, so a
  // fault that comes a while after start (a sanitizer report, a timer) shows.
  auto ask_to_exit_at = core::Deadline::after(std::chrono::seconds(10));
  process::SpawnOptions options;
  options.argv = {std::string(TOLVEX_BINARY_DIR) + "/src/tolvex"};
  auto env = env::snapshot();
  env["TOLVEX_LOG"] = "1";
  // The program ends through its destructors now, so LeakSanitizer runs at its
  // exit; the font and JavaScript libraries' own caches are not ours.
  env["LSAN_OPTIONS"] = "suppressions=" + std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/program_lsan.supp:print_suppressions=0";
  options.env = env;
  options.stdout_mode = process::Stdio::Null;
  auto started = std::chrono::steady_clock::now();
  auto child = process::Child::spawn(std::move(options));
  ASSERT_TRUE(child) << child.error();
  process::LineReader reader((*child)->take_stderr(), true);

  const std::vector<std::string> wanted = {
      "[desktop] created window main (hidden)",
      "tolvex://localhost/index.html text/html",
      "[desktop] window main loaded tolvex://localhost/index.html",
      // The workbench reads its workspaces before it first paints.
      "[bridge] list_workspaces from main",
      "[bridge] bootstrap_mark_renderer_ready from main",
      // The front end shows its window; the fallback, later, finds it shown.
      "[bridge] plugin:window|show from main",
      "[desktop] window main is on screen",
      // The fallback's verdict: normally the front end was first; on a
      // loaded machine the page may load after the fallback's time, and the
      // front end's own show request must still arrive (above).
      "[desktop] the start-up fallback found the main window shown|[desktop] main window shown by the start-up fallback",
  };
  std::vector<bool> seen(wanted.size(), false);
  std::string log;
  auto deadline = hang_deadline();
  while (std::find(seen.begin(), seen.end(), false) != seen.end()) {
    auto line = reader.next_line(deadline);
    if (!line) break;
    log += *line + "\n";
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      std::string_view alternatives = wanted[i];
      while (!alternatives.empty()) {
        auto bar = alternatives.find('|');
        if (line->find(alternatives.substr(0, bar)) != std::string::npos) seen[i] = true;
        alternatives = bar == std::string_view::npos ? std::string_view() : alternatives.substr(bar + 1);
      }
    }
    if (line->find("[desktop] window main is on screen") != std::string::npos)
      std::cout << "[timing] start to main window on screen: "
                << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
                << " ms\n";
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_TRUE(seen[i]) << wanted[i] << "\nlog:\n" << log;

  auto info = process::run({.argv = {"xwininfo", "-name", "Vantiro Code"}}, hang_deadline());
  ASSERT_TRUE(info) << info.error();
  EXPECT_NE(info->stdout_text.find("Map State: IsViewable"), std::string::npos) << info->stdout_text;
  EXPECT_EQ(field(info->stdout_text, "Width"), 1000) << info->stdout_text;
  EXPECT_EQ(field(info->stdout_text, "Height"), 700);
  EXPECT_EQ(field(info->stdout_text, "Absolute upper-left X"), 40);
  EXPECT_EQ(field(info->stdout_text, "Absolute upper-left Y"), 30);

  // Give the page a moment to paint its answer before the picture is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(save_screenshot(artifacts_dir() / "tolvex-main-window.png"));

  while (auto line = reader.next_line(ask_to_exit_at)) log += *line + "\n";
  ASSERT_EQ(::kill((*child)->pid(), SIGTERM), 0) << "the program ended early:\n" << log;
  auto status = (*child)->wait(hang_deadline());
  ASSERT_TRUE(status) << "the program did not exit";
  std::string tail;
  while (auto line = reader.next_line(hang_deadline())) tail += *line + "\n";
  EXPECT_EQ(status->code, 0) << status->describe() << "\nlast output:\n" << tail;

  auto saved = json::parse(read_file(data_dir / ".window-state.json"));
  EXPECT_EQ(saved["main"]["width"], 1000);
  EXPECT_EQ(saved["main"]["x"], 40);
  EXPECT_FALSE(saved["main"].contains("visible"));
}

}  // namespace
}  // namespace tolvex::testing
