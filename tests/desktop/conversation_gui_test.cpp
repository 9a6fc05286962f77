// Conversations in the real window: a person asks Claude and then Codex in
// the page, against the loopback model service, and each answer shows.
#include <gtest/gtest.h>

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

// Whether the page's conversation log holds the text, waited for; an error
// the log shows ends the wait.
bool log_shows(PageDriver& page, const std::string& text) {
  const std::string log = "document.querySelector('[role=log][aria-label=\"Conversation\"]')";
  const std::string probe = "(" + log + "?.innerText ?? '').includes(" + json_text(nlohmann::json(text)) + ")";
  const std::string failed = "!!" + log + "?.querySelector('[role=alert]')";
  bool seen = false;
  eventually([&] {
    seen = page.evaluate(probe) == "true";
    return seen || page.evaluate(failed) == "true";
  });
  return seen;
}

TEST(ConversationWindow, ClaudeAndCodexAnswerInThePage) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");

  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // The agents' model service and Codex's home, as the program's children
  // inherit them.
  const auto codex_env = codex_setup(f.home, model, codex).env;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"CODEX_HOME", codex_env.at("CODEX_HOME")},
                        {"FAKE_API_KEY", codex_env.at("FAKE_API_KEY")},
                        // The agents' launchers run node and their own programs beside them.
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.codex_bin = codex.string();
    s.default_engine = "claude";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  struct Turn {
    std::string engine, label, answer;
  };
  for (const Turn& turn : {Turn{"claude", "Claude", "Claude answers in the window."},
                           Turn{"codex", "Codex", "Codex answers in the window."}}) {
    SCOPED_TRACE(turn.engine);
    model.enqueue(ModelReply::say({turn.answer.substr(0, 6), turn.answer.substr(6)}));
    ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
    ASSERT_TRUE(page.click("button", "New conversation"));
    ASSERT_TRUE(page.choose("Agent", turn.engine));
    ASSERT_TRUE(page.fill("textbox", "Message", "say hello"));
    ASSERT_TRUE(page.click("button", "Send"));
    ASSERT_TRUE(log_shows(page, turn.answer)) << page.evaluate("document.body.innerText");
    ASSERT_TRUE(page.wait_gone("button", "Stop"));
    EXPECT_FALSE(page.screenshot(turn.engine).empty());
  }
}

}  // namespace
}  // namespace tolvex::testing
