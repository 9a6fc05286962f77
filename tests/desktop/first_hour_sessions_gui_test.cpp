// In the real window with claude on the loopback model: a session of another
// workspace, opened from Sessions → "All workspaces" of the current one,
// opens in its own workspace: that workspace is the one selected (its tabs
// in front, the window's kept address under it) and its transcript shows;
// and a conversation closed and opened again shows its next turn live.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "claude_program.h"
#include "core/env.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"
#include "support/x_windows.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace first_hour_sessions {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kAnswer = "Said in the other workspace.";
constexpr const char* kFirstAnswer = "Answered before closing.";

std::string log_text(PageDriver& page) {
  return page.evaluate("document.querySelector('[role=log][aria-label=\"Conversation\"]')?.innerText ?? ''");
}

std::string workspace_id(ProgramFixture& f, const fs::path& path) {
  for (const auto& w : f.page_call("list_workspaces", json::object()))
    if (fs::path(w.value("path", "")) == path) return w.value("id", "");
  return {};
}

TEST(FirstHourSessions, AnotherWorkspacesSessionFromAllWorkspacesOpensInThatWorkspace) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    return ModelReply::say({kAnswer});
  });
  GitRepo here, there;
  for (GitRepo* repo : {&here, &there}) {
    repo->write("README.md", "# walk\n");
    repo->commit_all("first");
  }
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  env::ScopedOverrides saved;
  std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
  for (const auto& [key, value] : claude_setup(f.home, model, claude).env)
    if (key != "PATH") overrides.emplace_back(key, value);
  overrides.emplace_back("PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
  env::apply_overrides(overrides);
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string mine = here.path().filename().string(), theirs = there.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, here.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", mine));
  ASSERT_TRUE(add_workspace_from_page(page, there.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", theirs));
  const std::string their_id = workspace_id(f, there.path());
  ASSERT_FALSE(their_id.empty());

  // A session of the other workspace, answered there.
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "claude"));
  ASSERT_TRUE(page.fill("textbox", "Message", "hello from there"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(pump_until([&] { return log_text(page).find(kAnswer) != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));

  // From the current workspace: Sessions → All workspaces → that session.
  ASSERT_TRUE(page.click("button", mine, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", mine));
  ASSERT_TRUE(page.click("button", "All sessions"));
  ASSERT_TRUE(page.choose("Sessions of", "global", "region", "Sessions"));
  const std::string row = "window.__driver.find('button', /^hello from there/, 'region', 'Sessions')";
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(!!" + row + ")") == "true"; }))
      << page.evaluate("document.body.innerText");
  EXPECT_FALSE(page.screenshot("all-workspaces").empty());
  ASSERT_EQ(page.evaluate(row + ".click(), 'ok'"), "ok");

  // That workspace is selected: its tabs in front, the current one's gone,
  // the transcript shown, and the window keeps its address as theirs.
  ASSERT_TRUE(page.wait_for("tablist", theirs)) << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_gone("tablist", mine));
  EXPECT_TRUE(page.wait_for("heading", theirs));
  EXPECT_TRUE(page.wait_gone("heading", mine));
  EXPECT_TRUE(pump_until([&] { return log_text(page).find(kAnswer) != std::string::npos; }));
  const std::string prefix = "/app/w/" + their_id + "/s/claude/";
  std::string place;
  EXPECT_TRUE(pump_until([&] {
    // Each window keeps its place as a member of its own, by its label.
    place = f.kept_place();
    return place.starts_with(prefix);
  })) << place;
  EXPECT_FALSE(page.screenshot("opened-in-its-workspace").empty());
}

// A conversation's tab closed with Ctrl+W and the conversation opened again
// from the sidebar: its next message's answer and the end of its turn show
// in the window as they come, without a reload.
TEST(FirstHourSessions, AClosedConversationOpenedAgainShowsItsNextTurnLive) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("Generate a concise title") != std::string::npos) return ModelReply::say({"A title"});
    return ModelReply::say({r.user_text.find("once more") != std::string::npos ? "Answered once more." : kFirstAnswer});
  });
  GitRepo here;
  here.write("README.md", "# walk\n");
  here.commit_all("first");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  env::ScopedOverrides saved;
  std::vector<std::pair<std::string, std::optional<std::string>>> overrides;
  for (const auto& [key, value] : claude_setup(f.home, model, claude).env)
    if (key != "PATH") overrides.emplace_back(key, value);
  overrides.emplace_back("PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
  env::apply_overrides(overrides);
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string mine = here.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, here.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", mine));

  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "claude"));
  ASSERT_TRUE(page.fill("textbox", "Message", "hello before closing"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(pump_until([&] { return log_text(page).find(kFirstAnswer) != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  ASSERT_TRUE(page.wait_for("tab", "hello before closing", "tablist", mine));

  // Ctrl+W on the window, as a keyboard types it, closes the tab.
  ASSERT_EQ(page.evaluate("window.__driver.find('textbox', 'Message').focus(), 'ok'"), "ok");
  ASSERT_TRUE(pump_until([] { return press_keys_in_x_window_with_role("main", "ctrl+w"); }));
  ASSERT_TRUE(page.wait_gone("tab", "hello before closing", "tablist", mine));

  // Opened again from the sidebar, the next message's turn shows live.
  ASSERT_TRUE(page.click("button", "hello before closing", "list", "Conversations of " + mine));
  ASSERT_TRUE(page.wait_for("tab", "hello before closing", "tablist", mine));
  ASSERT_TRUE(pump_until([&] { return log_text(page).find(kFirstAnswer) != std::string::npos; }));
  ASSERT_TRUE(page.fill("textbox", "Message", "say it once more"));
  ASSERT_TRUE(page.click("button", "Send"));
  EXPECT_TRUE(pump_until([&] { return log_text(page).find("Answered once more.") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
  EXPECT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_FALSE(page.screenshot("reopened-answered").empty());
}

}  // namespace first_hour_sessions
}  // namespace tolvex::testing
