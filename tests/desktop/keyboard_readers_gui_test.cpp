// The real window as a person on the keyboard and with a screen reader meets
// it, read over the accessibility bus and worked with real keys: after a
// workspace switch one tab of the list reads as selected; a workspace added
// from the keyboard or from the window's File menu leaves the keyboard on the
// new workspace's row.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/process.h"
#include "real_program.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/screen_reader.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace keyboard_readers {
namespace fs = std::filesystem;
using nlohmann::json;

// The real program started on the data written before, read by a screen
// reader; closed from its window at the end, it must end cleanly.
struct ReadWindow {
  std::unique_ptr<process::Child> child;
  std::optional<process::LineReader> log_reader;
  std::string log;

  bool start() {
    auto options = real_program();
    with_screen_reader(options);
    auto spawned = process::Child::spawn(std::move(options));
    if (!spawned) {
      ADD_FAILURE() << spawned.error();
      return false;
    }
    child = std::move(*spawned);
    log_reader.emplace(child->take_stderr(), true);
    return read_until(*log_reader, {"[desktop] window main is on screen", "[bridge] bootstrap_mark_renderer_ready from main"},
                      log);
  }
  pid_t pid() const { return child->pid(); }
  // A test that stopped half way ends the program it started.
  ~ReadWindow() {
    if (!child) return;
    child->terminate();
    (void)child->wait(hang_deadline());
  }

  // Closed as a window manager's close button does; nothing runs, so it ends.
  void close() {
    if (!child) return;
    EXPECT_TRUE(eventually([] { return close_x_window_ending_with("Vantiro Code"); })) << "no window on screen";
    auto status = child->wait(hang_deadline());
    ASSERT_TRUE(status) << "the program runs on after its window closed";
    while (auto line = log_reader->next_line(hang_deadline())) log += *line + "\n";
    EXPECT_EQ(status->code, 0) << status->describe() << "\n" << log;
    child.reset();
  }
};

// Keys that type `text` on the main window, one character at a time.
bool type_in_window(const std::string& text) {
  for (char c : text) {
    std::string key;
    if (std::isupper(static_cast<unsigned char>(c))) key = std::string("shift+") + static_cast<char>(std::tolower(c));
    else if (std::isalnum(static_cast<unsigned char>(c))) key = std::string(1, c);
    else if (c == '/') key = "slash";
    else if (c == '-') key = "minus";
    else if (c == '.') key = "period";
    else if (c == '_') key = "shift+minus";
    else if (c == ' ') key = "space";
    else return false;
    if (!press_keys_in_x_window_with_role("main", key)) return false;
  }
  return true;
}

// A workspace list of folders named as given, and settings whose Claude is a
// program that answers its version.
struct Workspaces {
  TempDir root;
  FakeBin bin;
  fs::path folder(const std::string& name) const { return root.path() / name; }

  void write(const std::vector<std::string>& names, json settings = json::object()) {
    json list = json::array();
    for (const auto& name : names) {
      fs::create_directories(folder(name));
      list.push_back({{"id", "ws-" + name}, {"name", name}, {"path", folder(name).string()}});
    }
    const auto data = *app_paths::app_data_dir();
    write_file(data / "workspaces.json", json_text(list));
    settings["claudeBin"] = bin.add("claude", "echo '2.1.0 (Claude Code)'").string();
    settings["defaultEngine"] = "claude";
    write_file(data / "settings.json", json_text(settings));
  }
};

std::string tabs_as_read(const std::vector<ReadControl>& tabs) {
  std::string out;
  for (const auto& t : tabs) out += "[" + t.name + (t.selected ? " selected" : "") + (t.focused ? " focused" : "") + "] ";
  return out;
}

// With the keyboard in the conversation's message box (inside the tab panel)
// after each switch to another workspace and back, the list names one tab
// selected: the shown one.
TEST(KeyboardReadersWindow, AfterAWorkspaceSwitchOneTabReadsAsSelected) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshots
  TempHome home;
  Workspaces spaces;
  spaces.write({"proj", "beta", "gamma"});
  ReadWindow window;
  ASSERT_TRUE(window.start()) << window.log;
  ScreenReader reader(window.pid());

  ASSERT_TRUE(reader.press("push button", "proj")) << reader.describe();
  ASSERT_TRUE(reader.press("push button", "New conversation")) << reader.describe();
  ASSERT_TRUE(reader.wait_for("page tab", "New conversation", "page tab list", "proj")) << reader.describe();
  for (const char* other : {"beta", "gamma"}) {
    SCOPED_TRACE(other);
    // Each row reached and chosen from the keyboard.
    ASSERT_TRUE(reader.focus("push button", other)) << reader.describe();
    ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Return"));
    ASSERT_TRUE(reader.wait_for("page tab list", other)) << reader.describe();
    ASSERT_TRUE(reader.focus("push button", "proj")) << reader.describe();
    ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Return"));
    ASSERT_TRUE(reader.wait_for("page tab", "New conversation", "page tab list", "proj")) << reader.describe();
    ASSERT_TRUE(reader.focus("entry", "Message")) << reader.describe();
    ASSERT_TRUE(reader.has_focus("entry", "Message")) << reader.describe();
    std::vector<ReadControl> tabs;
    const bool one = eventually([&] {
      tabs = reader.controls("page tab", "page tab list", "proj");
      return std::ranges::count_if(tabs, [](const ReadControl& t) { return t.selected; }) == 1;
    });
    EXPECT_TRUE(one) << tabs_as_read(tabs);
    std::vector<std::string> selected;
    for (const auto& t : tabs)
      if (t.selected) selected.push_back(t.name);
    EXPECT_EQ(selected, std::vector<std::string>{"New conversation"}) << tabs_as_read(tabs);
  }
  screen_shot("one-tab-selected");
  window.close();
}

// A workspace added as a person adds it, from the keyboard (Enter on "Add
// workspace", the path typed, Enter) and from the window's File menu clicked
// with the mouse: the keyboard is then on the new workspace's row in the
// sidebar, not back at the page's start.
TEST(KeyboardReadersWindow, AWorkspaceAddedFromTheKeyboardOrTheMenuKeepsTheFocusOnItsRow) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  TempHome home;
  Workspaces spaces;
  spaces.write({"proj"});
  fs::create_directories(spaces.folder("delta"));
  fs::create_directories(spaces.folder("epsilon"));
  ReadWindow window;
  ASSERT_TRUE(window.start()) << window.log;
  ScreenReader reader(window.pid());
  ASSERT_TRUE(reader.wait_for("push button", "proj")) << reader.describe();

  struct Case {
    const char* how;
    const char* name;
  };
  for (const Case& c : {Case{"keyboard", "delta"}, Case{"menu", "epsilon"}}) {
    SCOPED_TRACE(c.how);
    if (std::string(c.how) == "keyboard") {
      ASSERT_TRUE(reader.focus("push button", "Add workspace")) << reader.describe();
      ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Return"));
    } else {
      // File, then its "Add Workspace…", clicked where they show.
      FakeMouse mouse;
      ASSERT_TRUE(mouse.ok());
      for (const auto& [role, label] : {std::pair{"menu", "File"}, std::pair{"menu item", "Add Workspace…"}}) {
        std::optional<std::pair<int, int>> at;
        ASSERT_TRUE(eventually([&] { return (at = reader.middle_of(role, label)).has_value(); }))
            << label << "\n" << reader.describe();
        mouse.glide_to(at->first, at->second, 8);
        mouse.press();
        mouse.release();
      }
    }
    // The dialog's one field (WebKit names it by its label's words and what
    // the field shows) takes the keyboard, and the path typed on it.
    std::optional<ReadControl> field;
    auto field_is = [&](auto holds) {
      return eventually([&] {
        auto entries = reader.controls("entry", "dialog", "Add workspace");
        field = entries.empty() ? std::nullopt : std::optional(entries.front());
        return field && holds(*field);
      });
    };
    ASSERT_TRUE(field_is([](const ReadControl& f) { return f.focused && f.name.starts_with("Folder path"); }))
        << reader.describe();
    const std::string path = spaces.folder(c.name).string();
    ASSERT_TRUE(type_in_window(path));
    ASSERT_TRUE(field_is([&](const ReadControl& f) { return f.text == path; })) << (field ? field->text : "no field");
    ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Return"));
    ASSERT_TRUE(reader.wait_for("page tab list", c.name)) << reader.describe();
    EXPECT_TRUE(reader.has_focus("push button", c.name)) << reader.describe();
    screen_shot(std::string("focus-after-adding-from-the-") + c.how);
  }
  window.close();
}

}  // namespace keyboard_readers
}  // namespace tolvex::testing
