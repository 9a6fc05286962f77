// The real window as a person on the keyboard and with a screen reader meets
// it, read over the accessibility bus and worked with real keys: after a
// workspace switch one tab of the list reads as selected; a workspace added
// from the keyboard or from the window's File menu leaves the keyboard on the
// new workspace's row; the settings file's notice says a file the program
// cannot use when it is found and when a save keeps it aside, in English and
// Chinese, and the start's sentence about it ends then.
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
#include "client_storage/client_storage.h"
#include "core/env.h"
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

// How the page's notices reach a screen reader: an error as an alert, an
// outcome as a status.
constexpr const char* kErrorRole = "notification";
constexpr const char* kOutcomeRole = "status bar";

std::string tabs_as_read(const std::vector<ReadControl>& tabs) {
  std::string out;
  for (const auto& t : tabs) out += "[" + t.name + (t.selected ? " selected" : "") + (t.focused ? " focused" : "") + "] ";
  return out;
}

// With the keyboard in the conversation's message box (inside the tab panel)
// after each switch to another workspace and back, the list names one tab
// selected: the shown one.
void one_tab_reads_as_selected_after_a_switch(ScreenReader& reader) {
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
}

// A workspace added as a person adds it, from the keyboard (Enter on "Add
// workspace", the path typed, Enter) and from the window's File menu clicked
// with the mouse: the keyboard is then in the new workspace, on its selected
// Home tab, with New conversation the next stop for Tab; not back at the
// page's start, nor on its row with the rest of the sidebar still to pass.
void an_added_workspace_puts_the_focus_on_its_home_tab(ScreenReader& reader, const Workspaces& spaces) {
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
    EXPECT_TRUE(reader.has_focus("page tab", "Home", "page tab list", c.name)) << reader.describe();
    screen_shot(std::string("focus-after-adding-from-the-") + c.how);
    ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Tab"));
    EXPECT_TRUE(reader.has_focus("push button", "New conversation")) << reader.describe();
  }
}

// Both on one start of the program: the switches first, then the workspaces
// added beside the three (the conversation left open in "proj" changes
// neither the sidebar's rows nor the dialog).
TEST(KeyboardReadersWindow, OneTabReadsAsSelectedAfterASwitchAndAnAddedWorkspacePutsTheFocusOnItsHomeTab) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshots
  TempHome home;
  Workspaces spaces;
  spaces.write({"proj", "beta", "gamma"});
  fs::create_directories(spaces.folder("delta"));
  fs::create_directories(spaces.folder("epsilon"));
  ReadWindow window;
  ASSERT_TRUE(window.start()) << window.log;
  ScreenReader reader(window.pid());
  {
    SCOPED_TRACE("after a workspace switch");
    one_tab_reads_as_selected_after_a_switch(reader);
  }
  {
    SCOPED_TRACE("a workspace added");
    an_added_workspace_puts_the_focus_on_its_home_tab(reader, spaces);
  }
  window.close();
}

// The page's notices as a screen reader reads them, by role: the errors and
// the outcomes.
std::string notices_as_read(ScreenReader& reader) {
  std::string out;
  for (const char* role : {kErrorRole, kOutcomeRole})
    for (const auto& c : reader.controls(role)) out += std::string(role) + ": " + c.text + "\n";
  return out.empty() ? "no notice\n" : out;
}

bool a_notice_says(ScreenReader& reader, const char* role, const std::string& words) {
  return eventually([&] {
    return std::ranges::any_of(reader.controls(role), [&](const ReadControl& c) { return c.text.find(words) != std::string::npos; });
  });
}

bool no_notice_says(ScreenReader& reader, const char* role, const std::string& words) {
  return eventually([&] {
    return std::ranges::none_of(reader.controls(role), [&](const ReadControl& c) { return c.text.find(words) != std::string::npos; });
  });
}

std::vector<fs::path> kept_aside(const fs::path& data) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("settings.json.corrupt-")) out.push_back(entry.path());
  return out;
}

// A settings file the program cannot use, at its start or made so while it
// runs, in either language: said when found, and when a save (by the
// composer's model or reasoning key, or by the Theme control in Settings)
// keeps it aside, in words that say why; the start's sentence ends then. A
// readable file of values the program cannot use is not called unreadable.
TEST(KeyboardReadersWindow, TheSettingsFilesNoticeSaysWhatASaveDidWithABadFile) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Claude offers the two models its environment names, so the model key
  // has one to step to.
  env::ScopedOverrides models;
  env::apply_overrides({{"ANTHROPIC_MODEL", "claude-walk-main"}, {"ANTHROPIC_DEFAULT_SONNET_MODEL", "claude-walk-sonnet"}});
  constexpr const char* kNotJson = "{\"theme\": \"dark\",";
  struct Words {
    const char* not_settings;    // the start's sentence of a file that does not parse
    const char* unusable;        // the start's sentence of a file of unusable values
    const char* unreadable_kept; // a save kept a file it could not read aside
    const char* unusable_kept;   // a save kept a readable file of unusable values aside
    const char* unreadable;      // any sentence calling the file unreadable
    const char* new_conversation, *message, *theme;
  };
  const Words en{"does not hold settings the program can use", "holds values the program cannot use",
                 "The settings file could not be read, so your settings were saved again",
                 "The settings file held values the program cannot use, so your settings were saved again",
                 "could not be read", "New conversation", "Message", "Theme"};
  const Words zh{"中没有程序能使用的设置", "中有程序无法使用的值", "设置文件无法读取，已重新保存你的设置",
                 "设置文件中有程序无法使用的值，已重新保存你的设置", "无法读取", "新建会话", "消息", "主题"};
  enum class AtStart { Good, NotJson, Unusable };
  // One save: of a file broken while the program runs, or of the file as it
  // stood; by the composer's key, or (none) by the Theme control.
  struct Save {
    bool broken_while_running;
    const char* key;
  };
  // One start of the program on a file and a language, and the saves made
  // in it one after another. A save of a file broken while running needs no
  // start of its own: it follows a save that left the file good again.
  struct Run {
    const char* language;
    AtStart at_start;
    std::vector<Save> saves;
  };
  const Run runs[] = {
      {"en", AtStart::NotJson, {{false, nullptr}, {true, "ctrl+shift+r"}}},
      {"en", AtStart::Unusable, {{false, "ctrl+shift+m"}}},
      {"zh", AtStart::NotJson, {{false, "ctrl+shift+m"}, {true, nullptr}}},
      {"zh", AtStart::Unusable, {{false, nullptr}}},
  };
  for (const Run& run : runs) {
    const bool unusable = run.at_start == AtStart::Unusable;
    SCOPED_TRACE(::testing::Message() << run.language << ", at start "
                                      << (unusable ? "unusable" : run.at_start == AtStart::NotJson ? "not JSON" : "good"));
    const Words& words = std::string(run.language) == "zh" ? zh : en;
    TempHome home;
    Workspaces spaces;
    spaces.write({"proj"});
    write_file(*client_storage::store_path("app"), json_text(json{{"language", run.language}}));
    const auto data = *app_paths::app_data_dir();
    const auto file = data / "settings.json";
    if (run.at_start == AtStart::NotJson) write_file(file, kNotJson);
    if (unusable) {
      // A program path that is no path and no name on PATH, beside the
      // Claude the conversation needs.
      auto settings = json_of(read_file(file));
      settings["codexBin"] = "relative/codex";
      write_file(file, json_text(settings));
    }
    ReadWindow window;
    ASSERT_TRUE(window.start()) << window.log;
    ScreenReader reader(window.pid());
    ASSERT_TRUE(reader.wait_for("push button", "proj")) << reader.describe();

    const char* said_at_start = run.at_start == AtStart::Good ? nullptr : unusable ? words.unusable : words.not_settings;
    if (said_at_start) {
      ASSERT_TRUE(a_notice_says(reader, kErrorRole, said_at_start)) << notices_as_read(reader);
      EXPECT_TRUE(a_notice_says(reader, kErrorRole, file.string())) << notices_as_read(reader);
    }
    bool in_settings = false;
    for (const Save& save : run.saves) {
      SCOPED_TRACE(::testing::Message() << (save.broken_while_running ? "broken while running, " : "")
                                        << "saved by " << (save.key ? save.key : "a control"));
      const auto kept_before = kept_aside(data);
      if (save.broken_while_running) write_file(file, kNotJson);
      if (save.key) {
        if (in_settings) {
          // Back from Settings to the workspace.
          ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Escape"));
          ASSERT_TRUE(eventually([&] {
            return std::ranges::none_of(reader.controls("dialog"), [](const ReadControl& d) { return d.name.starts_with("Settings"); });
          })) << reader.describe();
          in_settings = false;
        }
        // The composer's model or reasoning key steps its choice, which is
        // remembered in the settings.
        ASSERT_TRUE(reader.press("push button", "proj")) << reader.describe();
        ASSERT_TRUE(reader.press("push button", words.new_conversation)) << reader.describe();
        ASSERT_TRUE(reader.focus("entry", words.message)) << reader.describe();
        ASSERT_TRUE(press_keys_in_x_window_with_role("main", save.key));
      } else {
        ASSERT_TRUE(press_keys_in_x_window_with_role("main", "ctrl+,"));
        in_settings = true;
        // WebKit names the control by its label's words and the value it shows.
        std::string theme;
        ASSERT_TRUE(eventually([&] {
          for (const auto& box : reader.controls("combo box"))
            if (box.name.starts_with(words.theme)) theme = box.name;
          return !theme.empty();
        })) << reader.describe();
        ASSERT_TRUE(reader.focus("combo box", theme)) << reader.describe();
        ASSERT_TRUE(press_keys_in_x_window_with_role("main", "Down"));
      }
      const bool kept_unusable = unusable && !save.broken_while_running;
      const char* kept_words = kept_unusable ? words.unusable_kept : words.unreadable_kept;
      // This save kept one more file aside, and a notice says so with its
      // name: one an earlier save of the run left says another's.
      ASSERT_TRUE(eventually([&] { return kept_aside(data).size() > kept_before.size(); })) << notices_as_read(reader);
      auto kept_now = kept_aside(data);
      ASSERT_EQ(kept_now.size(), kept_before.size() + 1);
      for (const auto& kept : kept_now) {
        if (std::ranges::find(kept_before, kept) != kept_before.end()) continue;
        EXPECT_TRUE(eventually([&] {
          return std::ranges::any_of(reader.controls(kOutcomeRole), [&](const ReadControl& c) {
            return c.text.find(kept_words) != std::string::npos && c.text.find(kept.string()) != std::string::npos;
          });
        })) << notices_as_read(reader);
      }
      if (said_at_start) EXPECT_TRUE(no_notice_says(reader, kErrorRole, said_at_start)) << notices_as_read(reader);
      if (kept_unusable) {
        EXPECT_TRUE(no_notice_says(reader, kOutcomeRole, words.unreadable)) << notices_as_read(reader);
        EXPECT_TRUE(no_notice_says(reader, kErrorRole, words.unreadable)) << notices_as_read(reader);
      }
      screen_shot(std::string("settings-kept-aside-") + run.language +
                  (save.broken_while_running ? "-while-running" : unusable ? "-unusable" : "-not-json"));
    }
    window.close();
  }
}

}  // namespace keyboard_readers
}  // namespace tolvex::testing
