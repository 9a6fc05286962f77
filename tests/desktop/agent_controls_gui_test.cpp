// The agents' controls that only the window offers, with the real agents on
// the loopback model service: the context meter of Claude's last reply in the
// conversation's head, the commit-message prompt read in the Git tab before
// generating, a new worktree's branch proposed by Codex from a task, Codex's
// runtime closed and the head saying so, and the Claude account switched in
// Settings → Providers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/env.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

std::string page_text(PageDriver& page) { return page.evaluate("document.body.innerText"); }

// Waits until the page's text holds `text`.
bool page_shows(PageDriver& page, const std::string& text) {
  const std::string probe = "document.body.innerText.includes(" + json_text(nlohmann::json(text)) + ")";
  return eventually([&] { return page.evaluate(probe) == "true"; });
}

TEST(AgentControlsWindow, ContextMeterCommitPromptWorktreeBranchAndClaudeAccount) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  const auto codex_env = codex_setup(f.home, model, codex).env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"CODEX_HOME", codex_env.at("CODEX_HOME")},
                        {"FAKE_API_KEY", codex_env.at("FAKE_API_KEY")},
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.codex_bin = codex.string();
    s.default_engine = "claude";
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  // Claude's reply used 1,000 new, 39,000 cached and 2,000 newly cached
  // tokens and wrote 8,000: 50,000 of its 200,000, a quarter.
  model.enqueue(ModelReply::say({"Measured ", "reply."}, {.input = 1000, .output = 8000, .cache_read = 39000, .cache_write = 2000}));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "claude"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say something"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page_shows(page, "Measured reply.")) << page_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  ASSERT_TRUE(page_shows(page, "Context 25% (50,000 of 200,000 tokens)")) << page_text(page);
  EXPECT_EQ(page.evaluate("String(document.querySelector('meter[aria-label=\"Context used by the last reply\"]')?.value)"), "50000");
  EXPECT_FALSE(page.screenshot("context-meter").empty());

  // The commit message's prompt names the changed file before anything is generated.
  repo.write("README.md", "hello\na change\n");
  ASSERT_TRUE(page.click("tab", "Git", "tablist", name));
  ASSERT_TRUE(page.click("button", "See the prompt"));
  ASSERT_TRUE(page.wait_for("dialog", "The prompt the commit message is written from"));
  ASSERT_TRUE(page_shows(page, "a change")) << page_text(page);
  EXPECT_FALSE(page.screenshot("commit-prompt").empty());
  ASSERT_TRUE(page.click("button", "Close", "dialog", "The prompt the commit message is written from"));
  ASSERT_TRUE(page.wait_gone("dialog", "The prompt the commit message is written from"));

  // A new worktree's task: the workspace's running Codex proposes the title
  // and branch (its runtime runs once a Codex conversation has answered).
  model.respond_with([](const ModelRequest& r) -> std::optional<ModelReply> {
    if (r.user_text.find("run metadata for a coding task") == std::string::npos) return std::nullopt;
    return ModelReply::say({R"({"title":"Fix Login Loop",)", R"("worktreeName":"fix/login-loop"})"});
  });
  model.enqueue(ModelReply::say({"Codex is ", "here."}));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.choose("Agent", "codex"));
  ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page_shows(page, "Codex is here.")) << page_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  ASSERT_TRUE(page.click("button", "Actions for " + name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("menuitem", "New worktree"));
  const std::string dialog = "New worktree: " + name;
  ASSERT_TRUE(page.fill("textbox", "Task (optional): what the worktree's agent is to do", "the login page loops", "dialog", dialog));
  ASSERT_TRUE(page.click("button", "Suggest a branch", "dialog", dialog));
  ASSERT_TRUE(page_shows(page, "Codex proposes the title “Fix Login Loop”.")) << page_text(page);
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog] input[type=text]')?.value"), "fix/login-loop");
  EXPECT_FALSE(page.screenshot("worktree-suggested").empty());
  ASSERT_TRUE(page.click("button", "Cancel", "dialog", dialog));

  // Codex's runtime closed from Settings → Codex while it answers: the turn
  // ends saying why, and the head says Codex stopped.
  model.enqueue(ModelReply::say({"A long ", "answer."}).slow(std::chrono::seconds(120)));
  ASSERT_TRUE(page.fill("textbox", "Message", "say it slowly"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_for("button", "Stop"));
  ASSERT_TRUE(page.click("button", "Settings"));
  ASSERT_TRUE(page.click("button", "Codex", "navigation", "Settings"));
  ASSERT_TRUE(page.click("button", "Refresh runtimes"));
  ASSERT_TRUE(page.click("button", "Close " + name)) << page_text(page);
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Settings"));
  ASSERT_TRUE(page_shows(page, "The agent's runtime ended, so this turn stopped.")) << page_text(page);
  ASSERT_TRUE(page_shows(page, "Codex stopped")) << page_text(page);
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  EXPECT_FALSE(page.screenshot("codex-stopped").empty());

  // The Claude account: a name the program would not take is refused here;
  // a good one becomes the active account for the next Claude processes.
  ASSERT_TRUE(page.click("button", "Settings"));
  ASSERT_TRUE(page.click("button", "Providers", "navigation", "Settings"));
  ASSERT_TRUE(page.fill("textbox", "Account name", "work/../x", "form", "Claude account"));
  ASSERT_TRUE(page_shows(page, "An account name is 1 to 64 letters, digits, “-” or “_”."));
  ASSERT_TRUE(page.fill("textbox", "Account name", "work", "form", "Claude account"));
  ASSERT_TRUE(page.click("button", "Use this account", "form", "Claude account"));
  ASSERT_TRUE(page_shows(page, "New Claude processes now use work.")) << page_text(page);
  const auto base = f.home.home() / ".vantiro-code";
  std::ifstream active(base / "active-account");
  std::stringstream kept;
  kept << active.rdbuf();
  EXPECT_EQ(kept.str(), "work");
  EXPECT_EQ(env::get_or("CLAUDE_CONFIG_DIR", ""), (base / "accounts" / "work").string());
  EXPECT_FALSE(page.screenshot("claude-account").empty());
  ASSERT_TRUE(page.click("button", "Use the default account", "form", "Claude account"));
  ASSERT_TRUE(page_shows(page, "New Claude processes now use the default account.")) << page_text(page);
}

}  // namespace
}  // namespace tolvex::testing
