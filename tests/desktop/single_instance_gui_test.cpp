// One program per data folder, and what closing its main window does: a later
// start brings the running program's window back with its paths opened and
// ends; a close with nothing running ends the program and every child; a
// close with work running asks.
#include <atk/atk.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "desktop_app/close_prompt.h"
#include "desktop_app/single_instance.h"
#include "page_driver.h"
#include "real_program.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The first accessible object of this role and name under `root`.
AtkObject* find_accessible(AtkObject* root, AtkRole role, const std::string& name) {
  if (!root) return nullptr;
  const char* own = atk_object_get_name(root);
  if (atk_object_get_role(root) == role && own && name == own) return root;
  int n = atk_object_get_n_accessible_children(root);
  for (int i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(root, i);
    AtkObject* found = find_accessible(child, role, name);
    if (child) g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

// A shown top-level window of this process with this role and name (the
// close question is an alert named by its title).
AtkObject* shown_window(AtkRole role, const std::string& name) {
  AtkObject* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    auto* widget = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(widget)) continue;
    AtkObject* acc = gtk_widget_get_accessible(widget);
    const char* own = acc ? atk_object_get_name(acc) : nullptr;
    if (acc && atk_object_get_role(acc) == role && own && name == own) found = acc;
  }
  g_list_free(all);
  return found;
}

bool press(AtkObject* within, const std::string& button) {
  AtkObject* target = find_accessible(within, ATK_ROLE_PUSH_BUTTON, button);
  return target && ATK_IS_ACTION(target) && atk_action_do_action(ATK_ACTION(target), 0);
}

fs::path data_dir() { return *app_paths::app_data_dir(); }

// Claude is the default engine: a workspace is added once its program answers.
void with_claude(ProgramFixture& f, const FakeBin& bin) {
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
  });
}

TEST(SingleInstance, ALaterStartBringsTheRunningWindowBackWithItsPathsAndEnds) {
  FakeBin bin;
  ProgramFixture f;
  with_claude(f, bin);
  ASSERT_TRUE(f.wait_for_page());
  auto claim = desktop_app::InstanceClaim::claim(data_dir());
  ASSERT_TRUE(claim && *claim) << (claim ? "held elsewhere" : claim.error());
  f.program->serve_instance(std::move(*claim));
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces")) << page.evaluate("document.body.innerText");
  // Sent to the background, as "Keep running in the background" leaves it.
  ASSERT_TRUE(f.program->shell().hide("main"));

  TempDir project_root;
  auto project = project_root / "orchard-notes";
  fs::create_directories(project);
  // A relative path on the command line counts from the later start's own folder.
  auto spawn = real_program({"orchard-notes"});
  spawn.cwd = project_root.path();
  auto child = process::Child::spawn(std::move(spawn));
  ASSERT_TRUE(child) << child.error();
  process::LineReader reader((*child)->take_stderr(), true);
  std::optional<process::ExitStatus> status;
  // The hand-over is answered on this loop, so it runs while the later start waits.
  ASSERT_TRUE(pump_until([&] { return (status = (*child)->try_wait()).has_value(); }));
  std::string log;
  while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
  EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
  EXPECT_NE(log.find("handed over to the program already running"), std::string::npos) << log;
  EXPECT_EQ(log.find("created window main"), std::string::npos) << "the later start made no window\n" << log;

  EXPECT_TRUE(pump_until([&] {
    return f.program->shell().is_visible("main").value_or(false) && f.program->shell().is_focused("main").value_or(false);
  })) << "the running program's window is shown and focused";
  // The folder is opened as a workspace in the running program.
  ASSERT_TRUE(page.wait_for("button", "orchard-notes", "navigation", "Workspaces"))
      << page.evaluate("document.body.innerText");
  auto listed = f.page_call("list_workspaces", json::object());
  bool found = false;
  for (const auto& w : listed) found = found || w.value("path", "") == project.string();
  EXPECT_TRUE(found) << listed.dump();
  page.screenshot("reopened-with-folder");
}

TEST(SingleInstance, ClosingTheWindowWithNothingRunningEndsTheProgramAndItsChildren) {
  ChildMark mark;
  auto child = process::Child::spawn(real_program({}));
  ASSERT_TRUE(child) << child.error();
  process::LineReader reader((*child)->take_stderr(), true);
  std::string log;
  ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                         log))
      << log;
  ASSERT_TRUE(close_x_window("Vantiro Code")) << "no window titled Vantiro Code on screen";
  auto status = (*child)->wait(hang_deadline());
  ASSERT_TRUE(status) << "the program runs on after its window closed";
  while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
  EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
  EXPECT_NE(log.find("main window closed with nothing running: quitting"), std::string::npos) << log;
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());

  // The data folder is free again: the next start is the one program.
  auto claim = desktop_app::InstanceClaim::claim(data_dir());
  EXPECT_TRUE(claim && *claim);
}

TEST(SingleInstance, ClosingTheWindowWhileATerminalRunsAsksFirst) {
  ChildMark mark;
  FakeBin bin;
  ProgramFixture f;
  with_claude(f, bin);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  TempDir work;
  auto added = f.page_call("add_workspace", {{"path", work.path().string()}});
  ASSERT_TRUE(added.contains("id")) << added.dump();
  f.page_call("terminal_open",
              {{"workspaceId", added["id"]}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
  ASSERT_TRUE(f.program->shell().show("main"));

  ASSERT_TRUE(f.program->shell().close("main"));
  AtkObject* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = shown_window(ATK_ROLE_ALERT, "Quit Vantiro Code?")) != nullptr; }));
  pump_for(std::chrono::milliseconds(300));  // painted before the picture
  screen_shot("close-while-terminal-runs");
  // Enter loses nothing and hides nothing: the question goes, the window stays.
  ASSERT_TRUE(pump_until([] { return press_keys_in_x_window_ending_with("Quit Vantiro Code?", "Return"); }));
  EXPECT_TRUE(pump_until([&] { return shown_window(ATK_ROLE_ALERT, "Quit Vantiro Code?") == nullptr; }));
  EXPECT_TRUE(f.program->shell().is_visible("main").value_or(false)) << "Enter hid the window";
  ASSERT_TRUE(f.program->shell().close("main"));
  ASSERT_TRUE(pump_until([&] { return (dialog = shown_window(ATK_ROLE_ALERT, "Quit Vantiro Code?")) != nullptr; }));
  ASSERT_TRUE(press(dialog, "Keep Running in Background"));
  EXPECT_TRUE(pump_until([&] { return !f.program->shell().is_visible("main").value_or(true); }));
  EXPECT_FALSE(mark.holders().empty()) << "the terminal's shell runs on in the background";

  // Brought back, closed again, and this time quit: the terminal ends with it.
  ASSERT_TRUE(f.program->shell().show("main"));
  ASSERT_TRUE(f.program->shell().close("main"));
  ASSERT_TRUE(pump_until([&] { return (dialog = shown_window(ATK_ROLE_ALERT, "Quit Vantiro Code?")) != nullptr; }));
  ASSERT_TRUE(press(dialog, "Quit"));
  EXPECT_EQ(f.program->run(), 0);
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());
}

// A taskbar's Close sends the window the same request as its own close
// button, whether or not the window ever had the keyboard focus: the pointer
// stays off the window's place (no window manager gives it the focus here),
// and the close request alone ends the program.
TEST(WindowClose, AMainWindowThatNeverHadTheFocusObeysItsCloseRequest) {
  {
    FakeMouse mouse;
    ASSERT_TRUE(mouse.ok());
    mouse.glide_to(1590, 990, 1);
  }
  ChildMark mark;
  auto child = process::Child::spawn(real_program({}));
  ASSERT_TRUE(child) << child.error();
  process::LineReader reader((*child)->take_stderr(), true);
  std::string log;
  ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                         log))
      << log;
  ASSERT_TRUE(close_x_window("Vantiro Code")) << "no window titled Vantiro Code on screen";
  auto status = (*child)->wait(hang_deadline());
  // A program that runs on keeps writing its log: read the rest only once it ended.
  ASSERT_TRUE(status) << "the program runs on after its window was asked to close\n" << log;
  while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
  EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
  EXPECT_NE(log.find("main window closed with nothing running: quitting"), std::string::npos) << log;
  EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
      << "left behind: " << ::testing::PrintToString(mark.holders());
}

}  // namespace
}  // namespace tolvex::testing
