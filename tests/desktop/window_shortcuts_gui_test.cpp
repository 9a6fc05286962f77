// Every shortcut Settings → Shortcuts lists, typed on the real window as a
// keyboard types it (XTest key events to the focused toplevel, so the GTK
// accelerators of the menu and the page's own key handlers both see them as
// they would a person's), each seen doing what its row says.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <algorithm>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "page_driver.h"
#include "program_fixture.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// "cmd+shift+p" as the settings write it → the keys to hold ("ctrl+shift+p"):
// Cmd is Ctrl here, Cmd with Ctrl is Ctrl+Alt (Alt+Shift with the left and
// right arrows, whose Ctrl+Alt the desktop keeps; Alt with the page keys for
// Up and Down, whose Alt+Shift the desktop keeps too), and named keys take
// their X names ("Tab", "Down", "Page_Down").
std::string keys_of(const std::string& shortcut) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : shortcut + "+") {
    if (c == '+' && !part.empty()) {
      parts.push_back(part);
      part.clear();
    } else if (c != '+') {
      part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  std::string key = parts.back();
  parts.pop_back();
  std::set<std::string> held;
  std::string out;
  const bool arrow = key == "up" || key == "down" || key == "left" || key == "right";
  if (std::ranges::find(parts, "cmd") != parts.end() && std::ranges::find(parts, "ctrl") != parts.end()) {
    std::erase(parts, "cmd");
    std::erase(parts, "ctrl");
    const bool vertical = key == "up" || key == "down";
    const std::vector<std::string> both = vertical ? std::vector<std::string>{"alt"}
                                          : arrow  ? std::vector<std::string>{"alt", "shift"}
                                                   : std::vector<std::string>{"ctrl", "alt"};
    parts.insert(parts.begin(), both.begin(), both.end());
    if (vertical) key = key == "up" ? "Page_Up" : "Page_Down";
  }
  for (auto& mod : parts) {
    std::string m = mod == "cmd" || mod == "command" || mod == "control" ? "ctrl" : mod == "option" ? "alt" : mod;
    if (held.insert(m).second) out += m + "+";
  }
  if (key.size() > 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return out + key;
}

struct Row {
  std::string action, shortcut, menu;
};

struct Walk {
  ProgramFixture& f;
  PageDriver& page;

  bool type(const std::string& shortcut) {
    return pump_until([&] { return press_keys_in_x_window_ending_with("Vantiro Code", keys_of(shortcut)); });
  }
  std::string eval(const std::string& expression) { return page.evaluate(expression); }
  bool until(const std::string& expression) {
    return pump_until([&] { return eval("String(!!(" + expression + "))") == "true"; });
  }
  std::string value_of(const std::string& label) {
    return eval("document.querySelector('[aria-label=" + json_text(json(label)) + "]')?.value ?? '(none)'");
  }
  std::string pressed(const std::string& label) {
    return eval("document.querySelector('button[aria-label=" + json_text(json(label)) + "]')?.getAttribute('aria-pressed') ?? '(none)'");
  }
  std::string active_tab() { return eval("document.querySelector('[role=tab][aria-selected=true]')?.id ?? ''"); }
  std::string heading() { return eval("document.querySelector('h1.area-title')?.innerText ?? ''"); }
  // The focus out of every text field, onto the page itself, as a click on
  // its empty part leaves it.
  void blur() { eval("(document.activeElement?.blur?.(), 'ok')"); }
};

TEST(WindowShortcuts, EveryListedShortcutTypedOnTheWindowDoesWhatItsRowSays) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  env::ScopedOverrides agent_env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        // Claude lists no models offline; these two are what
                        // its model list offers from the environment.
                        {"ANTHROPIC_DEFAULT_SONNET_MODEL", "claude-sonnet-loopback"},
                        {"ANTHROPIC_DEFAULT_OPUS_MODEL", "claude-opus-loopback"}});
  GitRepo alpha, beta;
  alpha.write("README.md", "# alpha\n");
  alpha.commit_all("first");
  beta.write("README.md", "# beta\n");
  beta.commit_all("first");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  auto settings = f.page_call("get_app_settings", json::object());
  settings["claudeBin"] = claude.string();
  settings["defaultEngine"] = "claude";
  settings["defaultAccessMode"] = "current";
  f.page_call("update_app_settings", {{"settings", settings}});
  ASSERT_TRUE(page.reload());
  Walk w{f, page};
  const std::string alpha_name = alpha.path().filename().string();
  const std::string beta_name = beta.path().filename().string();
  for (const auto* repo : {&alpha, &beta}) {
    const std::string name = repo->path().filename().string();
    ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
    ASSERT_TRUE(page.fill("textbox", "Folder path", repo->path().string(), "dialog", "Add workspace"));
    ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
    ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name)) << page.evaluate("document.body.innerText");
  }
  ASSERT_TRUE(page.click("button", alpha_name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", alpha_name));

  // The list as Settings → Shortcuts shows it, opened by its own key.
  ASSERT_TRUE(w.type("cmd+,"));
  ASSERT_TRUE(page.wait_for("dialog", "Settings"));
  ASSERT_TRUE(page.click("button", "Shortcuts", "navigation", "Settings"));
  ASSERT_TRUE(w.until("document.querySelector('table[aria-label=\"Keyboard shortcuts\"] tbody tr')"))
      << page.evaluate("document.body.innerText");
  auto listed = types::parse_json_text(page.evaluate(
      "JSON.stringify([...document.querySelectorAll('table[aria-label=\"Keyboard shortcuts\"] tbody tr')].map(r => ({"
      "action: r.querySelector('th').innerText, shortcut: r.querySelector('input').value, menu: r.cells[2].innerText})))"));
  ASSERT_TRUE(listed && listed->is_array()) << page.evaluate("document.body.innerText");
  std::map<std::string, Row> rows;
  for (const auto& r : *listed) rows[r["action"]] = {r["action"], r["shortcut"], r["menu"]};
  page.screenshot("listed");
  ASSERT_TRUE(w.type("Escape"));
  ASSERT_TRUE(page.wait_gone("dialog", "Settings"));

  std::set<std::string> walked;
  auto key = [&](const std::string& action) {
    walked.insert(action);
    EXPECT_TRUE(rows.contains(action)) << action << " is not listed";
    return rows[action].shortcut;
  };

  // The panels: each key toggles its panel, the second press puts it back.
  ASSERT_TRUE(w.type(key("Toggle the projects sidebar")));
  EXPECT_TRUE(page.wait_for("button", "Show sidebar"));
  ASSERT_TRUE(w.type(key("Toggle the projects sidebar")));
  EXPECT_TRUE(page.wait_gone("button", "Show sidebar"));
  for (auto [action, button] : {std::pair{"Toggle the git panel", "Toggle right panel"},
                                std::pair{"Toggle the terminal", "Toggle terminal panel"}}) {
    const std::string before = w.pressed(button);
    ASSERT_TRUE(w.type(key(action)));
    EXPECT_TRUE(pump_until([&] { return w.pressed(button) != before; })) << action;
    ASSERT_TRUE(w.type(key(action)));
    EXPECT_TRUE(pump_until([&] { return w.pressed(button) == before; })) << action;
  }
  ASSERT_TRUE(w.type(key("Toggle search")));
  EXPECT_TRUE(page.wait_for("dialog", "Search"));
  ASSERT_TRUE(w.type(key("Toggle search")));
  EXPECT_TRUE(page.wait_gone("dialog", "Search"));
  ASSERT_TRUE(w.type(key("Toggle the debug panel")));
  EXPECT_TRUE(page.wait_for("dialog", "Settings"));
  EXPECT_TRUE(page.wait_for("region", "Diagnostics")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(w.type(key("Toggle the debug panel")));
  EXPECT_TRUE(page.wait_gone("dialog", "Settings")) << "the second press leaves Diagnostics open";

  // The workspaces, in the sidebar's order.
  ASSERT_TRUE(w.type(key("Next workspace")));
  EXPECT_TRUE(pump_until([&] { return w.heading() == beta_name; })) << w.heading();
  ASSERT_TRUE(w.type(key("Previous workspace")));
  EXPECT_TRUE(pump_until([&] { return w.heading() == alpha_name; })) << w.heading();

  // The clone dialog of the shown workspace.
  ASSERT_TRUE(w.type(key("New clone conversation")));
  EXPECT_TRUE(page.wait_for("dialog", "New clone: " + alpha_name));
  ASSERT_TRUE(w.type("Escape"));
  ASSERT_TRUE(page.wait_gone("dialog", "New clone: " + alpha_name));

  // The worktree dialog of the shown workspace: the listed key is the menu
  // item's (New Window gives it up), and no second window opens.
  const auto worktree = key("New worktree conversation");
  EXPECT_EQ(rows["New worktree conversation"].menu.find("Not in the menu"), std::string::npos)
      << rows["New worktree conversation"].menu;
  ASSERT_TRUE(w.type(worktree));
  EXPECT_TRUE(page.wait_for("dialog", "New worktree: " + alpha_name)) << page.evaluate("document.body.innerText");
  EXPECT_FALSE(f.program->shell().has_window("main-2"));
  ASSERT_TRUE(w.type("Escape"));
  ASSERT_TRUE(page.wait_gone("dialog", "New worktree: " + alpha_name));

  // Two conversations, the newest with the keyboard.
  ASSERT_TRUE(w.type(key("New conversation")));
  ASSERT_TRUE(w.until("document.activeElement?.getAttribute('aria-label') === 'Message'"));
  const std::string first = w.active_tab();
  ASSERT_TRUE(w.type(key("New conversation")));
  ASSERT_TRUE(pump_until([&] { return w.active_tab() != first; }));
  const std::string second = w.active_tab();
  ASSERT_TRUE(w.type(key("Previous conversation")));
  EXPECT_TRUE(pump_until([&] { return w.active_tab() == first; })) << w.active_tab();
  // Cmd with Ctrl is Alt with a page key here, which window managers leave
  // to the program: the row names the key the menu takes.
  EXPECT_EQ(rows["Next conversation"].menu, "In the menu · Alt+PageDown");
  ASSERT_TRUE(w.type(key("Next conversation")));
  EXPECT_TRUE(pump_until([&] { return w.active_tab() == second; })) << w.active_tab();

  // The composer's choices.
  ASSERT_TRUE(page.wait_for("combobox", "Access mode"));
  for (auto [action, control] : {std::pair{"Cycle the access mode", "Access mode"},
                                 std::pair{"Cycle the reasoning effort", "Reasoning effort"}}) {
    const std::string before = w.value_of(control);
    ASSERT_TRUE(w.type(key(action)));
    EXPECT_TRUE(pump_until([&] { return w.value_of(control) != before; })) << action << " left " << before;
  }
  // The model: from the engine's default (an empty field) through exactly
  // what the field's list offers, in its order, and round to the first; the
  // empty default is no stop of the cycle, as the list does not offer it.
  // The field's list shows them once the page has the engine's list.
  w.eval("(document.querySelector('[aria-label=\"Model\"]')?.focus(), 'ok')");
  ASSERT_TRUE(w.until("[...document.querySelectorAll('[role=option]')].some(o => o.textContent.includes('claude-opus-loopback'))"))
      << page.evaluate("document.body.innerText");
  w.blur();
  EXPECT_EQ(w.value_of("Model"), "");
  for (const char* next : {"claude-sonnet-loopback", "claude-opus-loopback", "claude-sonnet-loopback"}) {
    const std::string before = w.value_of("Model");
    ASSERT_TRUE(w.type(key("Cycle the model")));
    EXPECT_TRUE(pump_until([&] { return w.value_of("Model") == next; }))
        << "from " << before << " to " << w.value_of("Model") << ", not " << next;
  }
  // Shift+Tab is the composer's own key (the menu leaves Tab to the page):
  // with no collaboration mode to cycle it moves the focus back, as anywhere,
  // and never raises the access mode.
  EXPECT_NE(rows["Cycle the collaboration mode"].menu.find("Not in the menu"), std::string::npos)
      << rows["Cycle the collaboration mode"].menu;
  w.eval("(window.__keys = [], window.addEventListener('keydown', e => window.__keys.push(e.key + (e.shiftKey ? '+shift' : '') + '@' + (document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName)), true), 'ok')");
  w.eval("(document.querySelector('textarea[aria-label=\"Message\"]')?.focus(), 'ok')");
  ASSERT_TRUE(w.until("document.activeElement?.getAttribute('aria-label') === 'Message'"));
  {
    const std::string before = w.value_of("Access mode");
    ASSERT_TRUE(w.type(key("Cycle the collaboration mode")));
    EXPECT_TRUE(w.until("document.activeElement?.getAttribute('aria-label') !== 'Message'"))
        << "Shift+Tab kept the focus; keys " << w.eval("JSON.stringify(window.__keys)");
    EXPECT_EQ(w.value_of("Access mode"), before) << "Shift+Tab changed the access mode";
  }

  // Interrupt: a turn that streams slowly stops at the key.
  model.set_fallback(ModelReply::say({"One ", "word ", "at ", "a ", "time ", "for ", "a ", "long ", "while."}).slow(std::chrono::seconds(3)));
  ASSERT_TRUE(page.fill("textbox", "Message", "say it slowly"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Stop")) << page.evaluate("document.body.innerText");
  w.blur();
  ASSERT_TRUE(w.type(key("Interrupt the turn")));
  EXPECT_TRUE(page.wait_gone("button", "Stop")) << "the turn runs on";
  page.screenshot("interrupted");

  // Archive: the conversation has its session now; the key archives it and
  // closes its tab.
  model.set_fallback(ModelReply::say({"Answered."}));
  ASSERT_TRUE(page.fill("textbox", "Message", "answer"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(w.until("document.querySelector('[role=log]')?.innerText.includes('Answered.')"))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  const std::string archived = w.active_tab();
  w.blur();
  ASSERT_TRUE(w.type(key("Archive the conversation")));
  EXPECT_TRUE(pump_until([&] { return w.eval("String(!!document.getElementById(" + json_text(json(archived)) + "))") == "false"; }))
      << "the archived conversation's tab stays";

  // Close: the other conversation's tab goes.
  ASSERT_TRUE(page.click("tab", "New conversation"));
  const std::string closing = w.active_tab();
  w.blur();
  ASSERT_TRUE(w.type(key("Close the conversation")));
  EXPECT_TRUE(pump_until([&] { return w.eval("String(!!document.getElementById(" + json_text(json(closing)) + "))") == "false"; }))
      << "the conversation's tab stays";
  page.screenshot("closed");

  std::set<std::string> listed_actions;
  for (auto& [action, row] : rows) listed_actions.insert(action);
  EXPECT_EQ(walked, listed_actions) << "every listed shortcut is walked";
}

}  // namespace
}  // namespace tolvex::testing
