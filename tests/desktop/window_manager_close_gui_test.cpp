// Closing the real window from a taskbar under a real window manager, while
// the keyboard focus is on another window and the program's window never had
// it: the window manager turns the taskbar's request into its own
// WM_DELETE_WINDOW, and the program obeys it as it obeys its close button:
// with nothing running it ends; with a terminal running it asks first, and
// the question's Quit ends it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "real_program.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/process_state.h"
#include "support/screen_reader.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {

// Openbox configured to map a new window without giving it the focus, as a
// desktop's focus-stealing prevention maps a program started from elsewhere
// while a person works in another window.
struct WindowManager {
  TempDir dir{"tolvex-wm"};
  std::unique_ptr<process::Child> child;

  bool start() {
    auto rc = read_file("/etc/xdg/openbox/rc.xml");
    const std::string focus_new = "<focusNew>yes</focusNew>";
    auto at = rc.find(focus_new);
    if (at == std::string::npos) return false;
    rc.replace(at, focus_new.size(), "<focusNew>no</focusNew>");
    auto config = dir.write("rc.xml", rc);
    auto started = process::Child::spawn({.argv = {"openbox", "--config-file", config.string()},
                                          .stdin_mode = process::Stdio::Null,
                                          .stdout_mode = process::Stdio::Null,
                                          .stderr_mode = process::Stdio::Null});
    if (!started) return false;
    child = std::move(*started);
    return eventually([] { return window_manager_running(); });
  }
  ~WindowManager() {
    if (!child) return;
    child->terminate();
    (void)child->wait(hang_deadline());
  }
};

TEST(WindowManagerClose, AMainWindowThatNeverHadTheFocusObeysATaskbarsClose) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshots
  WindowManager manager;
  ASSERT_TRUE(manager.start()) << "openbox did not start";
  FocusHolder holder("Notes");
  ASSERT_TRUE(holder.ok());
  // Asked again until the window manager has taken the window in.
  auto holder_active = [&] {
    holder.activate();
    return active_window_title() == "Notes";
  };
  ASSERT_TRUE(eventually(holder_active)) << active_window_title();

  struct Case {
    const char* name;
    bool terminal;
  };
  for (const Case& c : {Case{"nothing running", false}, Case{"a terminal running", true}}) {
    SCOPED_TRACE(c.name);
    TempDir work;
    FakeBin bin;
    // The terminals' shell holds a job that shows the terminal runs.
    auto shell = bin.add("terminal-shell", "exec sleep 3600\n");
    const auto data = *app_paths::app_data_dir();
    const std::string name = work.path().filename().string();
    write_file(data / "workspaces.json",
               json_text(nlohmann::json::array({{{"id", "ws"}, {"name", name}, {"path", work.path().string()}}})));
    write_file(data / "settings.json", json_text(nlohmann::json{{"terminalShellPath", shell.string()}}));

    ChildMark mark;
    auto options = real_program();
    if (c.terminal) with_screen_reader(options);
    auto child = process::Child::spawn(std::move(options));
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                           log))
        << log;
    // Mapped without the focus.
    EXPECT_EQ(active_window_title(), "Notes");
    ScreenReader page((*child)->pid());
    if (c.terminal) {
      ASSERT_TRUE(page.press("push button", name)) << page.describe();
      ASSERT_TRUE(page.press("page tab", "Terminal", "page tab list", name)) << page.describe();
      ASSERT_TRUE(page.press("push button", "New terminal")) << page.describe();
      ASSERT_TRUE(eventually([&] {
        auto below = process::list_descendants((*child)->pid());
        return std::ranges::any_of(below, [](const auto& p) { return p.argv == std::vector<std::string>{"sleep", "3600"}; });
      })) << describe_processes(process::list_descendants((*child)->pid()));
    }
    // The keyboard is in the other window, and never was in the program's.
    EXPECT_TRUE(eventually(holder_active)) << active_window_title();
    screen_shot(std::string("unfocused-") + (c.terminal ? "terminal" : "idle"));

    ASSERT_TRUE(ask_window_manager_to_close("Vantiro Code")) << "openbox manages no window of the program";
    if (c.terminal) {
      ASSERT_TRUE(page.wait_for("alert", "Quit Vantiro Code?")) << page.describe();
      screen_shot("unfocused-asked");
      ASSERT_TRUE(page.press("push button", "Quit", "alert", "Quit Vantiro Code?")) << page.describe();
    }
    auto status = (*child)->wait(hang_deadline());
    // A program that runs on keeps writing its log: read the rest only once it ended.
    ASSERT_TRUE(status) << "the program runs on after the taskbar closed its window\n" << log;
    while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
    EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
    EXPECT_NE(log.find(c.terminal ? "main window closed while 1 terminal(s) run: asking"
                                  : "main window closed with nothing running: quitting"),
              std::string::npos)
        << log;
    EXPECT_TRUE(eventually([&] { return mark.holders().empty(); }, core::Deadline::after(std::chrono::seconds(5))))
        << "left behind: " << ::testing::PrintToString(mark.holders());
  }
}

}  // namespace
}  // namespace tolvex::testing
