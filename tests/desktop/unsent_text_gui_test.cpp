// What a person types in a new conversation's message box and has not sent,
// in the real window read by a screen reader and typed on with real keys:
// it stays over a visit to the Files tab, to another workspace, and over the
// window's own reload (the Window menu's Ctrl+R), which shows that
// conversation again with its text, typed on where it ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "client_storage/client_storage.h"
#include "core/process.h"
#include "real_program.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/screen_reader.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kThought = "half a thought";

bool type_on_window(const std::string& text) {
  for (char c : text)
    if (!press_keys_in_x_window_with_role("main", c == ' ' ? std::string("space") : std::string(1, c))) return false;
  return true;
}

TEST(UnsentTextWindow, ANewConversationsTextOutlivesATabAWorkspaceAndAReload) {
  TempHome home;
  TempDir alpha{"alpha"}, beta{"beta"};
  const std::string here = alpha.path().filename().string(), there = beta.path().filename().string();
  // An agent program that is found; nothing is sent to it.
  FakeBin bin;
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  const auto data = *app_paths::app_data_dir();
  write_file(data / "workspaces.json",
             json_text(json::array({{{"id", "ws-a"}, {"name", here}, {"path", alpha.path().string()}},
                                    {{"id", "ws-b"}, {"name", there}, {"path", beta.path().string()}}})));
  write_file(data / "settings.json",
             json_text(json{{"claudeBin", claude.string()}, {"defaultEngine", "claude"}, {"defaultAccessMode", "current"}}));

  auto options = real_program();
  with_screen_reader(options);
  auto child = process::Child::spawn(options);
  ASSERT_TRUE(child) << child.error();
  process::LineReader log_reader((*child)->take_stderr(), true);
  std::string log;
  const std::string ready = "[bridge] bootstrap_mark_renderer_ready from main";
  ASSERT_TRUE(read_until(log_reader, {"[desktop] window main is on screen", ready}, log)) << log;
  ScreenReader reader((*child)->pid());

  ASSERT_TRUE(reader.press("push button", here)) << reader.describe();
  ASSERT_TRUE(reader.press("page tab", "Home", "page tab list", here)) << reader.describe();
  ASSERT_TRUE(reader.press("push button", "New conversation")) << reader.describe();
  ASSERT_TRUE(reader.focus("entry", "Message")) << reader.describe();
  ASSERT_TRUE(type_on_window(kThought));
  ASSERT_TRUE(reader.reads("entry", "Message", kThought)) << reader.describe();

  // The Files tab and back.
  ASSERT_TRUE(reader.press("page tab", "Files", "page tab list", here)) << reader.describe();
  ASSERT_TRUE(reader.wait_for("tree", "Files")) << reader.describe();
  ASSERT_TRUE(reader.press("page tab", "New conversation", "page tab list", here)) << reader.describe();
  EXPECT_TRUE(reader.reads("entry", "Message", kThought)) << "after the Files tab\n" << reader.describe();

  // Another workspace and back.
  ASSERT_TRUE(reader.press("push button", there)) << reader.describe();
  ASSERT_TRUE(reader.wait_for("page tab list", there)) << reader.describe();
  ASSERT_TRUE(reader.press("push button", here)) << reader.describe();
  EXPECT_TRUE(reader.reads("entry", "Message", kThought)) << "after another workspace\n" << reader.describe();

  // The window's reload, by its key, once the window has kept the text.
  const auto layout = *client_storage::window_client_dir() / "layout.json";
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(layout, ec) && read_file(layout).find(kThought) != std::string::npos;
  })) << (fs::exists(layout) ? read_file(layout) : "no layout kept");
  ASSERT_TRUE(press_keys_in_x_window_with_role("main", "ctrl+r"));
  ASSERT_TRUE(read_until(log_reader, {ready}, log)) << "the page did not load again\n" << log;
  // What the program logged meanwhile (its page's commands), for a failure.
  const auto logged = [&] {
    while (auto line = log_reader.next_line(core::Deadline::after(std::chrono::milliseconds(0)))) log += *line + "\n";
    return log;
  };
  ASSERT_TRUE(reader.wait_for("page tab", "New conversation", "page tab list", here)) << reader.describe() << logged();
  EXPECT_TRUE(reader.reads("entry", "Message", kThought)) << "after the reload\n" << reader.describe();
  // The box has the keyboard, and what is typed goes on after the kept text.
  ASSERT_TRUE(type_on_window(" more"));
  EXPECT_TRUE(reader.reads("entry", "Message", std::string(kThought) + " more")) << reader.describe();
  EXPECT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshot
  screen_shot("unsent-text-after-reload");

  ASSERT_TRUE(eventually([] { return close_x_window_ending_with("Vantiro Code"); })) << "no window of the program";
  auto status = (*child)->wait(hang_deadline());
  ASSERT_TRUE(status) << "the program runs on after its window closed";
  while (auto line = log_reader.next_line(hang_deadline())) log += *line + "\n";
  EXPECT_EQ(status->code, 0) << log;
}

}  // namespace
}  // namespace tolvex::testing
