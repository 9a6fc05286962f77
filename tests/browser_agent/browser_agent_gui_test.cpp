// The browser agent's commands from the real program's page.
#include <gtest/gtest.h>

#include "desktop/program_fixture.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(BrowserAgentFromThePage, SessionsOfAWorkspaceLiveAndCloseThroughThePage) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  json status = f.page_call("get_browser_agent_status", json::object());
  EXPECT_EQ(status["featurePhase"], "read_only_snapshot");
  EXPECT_EQ(status["platformCapability"]["webviewRuntime"], "webkitgtk");
  EXPECT_EQ(status["providerPreference"]["selectedProvider"], "built_in_browser_agent");
  EXPECT_EQ(f.page_call("validate_browser_agent_url", {{"url", "http://127.0.0.1:9/"}})["blockedReason"],
            "blocked_local_host");

  json session = f.page_call("create_browser_agent_session",
                             {{"request", {{"workspaceId", "w1"}, {"url", "http://127.0.0.1:9/a"}, {"ownerSurface", "dock"}}}});
  std::string id = session["browserSessionId"];
  EXPECT_EQ(session["status"], "loading");
  EXPECT_EQ(session["origin"], "http://127.0.0.1:9");
  json listed = f.page_call("list_browser_agent_sessions", {{"workspaceId", "w1"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["browserSessionId"], id);
  EXPECT_EQ(f.page_call("update_browser_agent_session", {{"request", {{"browserSessionId", id}, {"title", "Docs"}}}})
                ["title"],
            "Docs");
  EXPECT_EQ(f.page_call("close_browser_agent_session", {{"browserSessionId", id}})["status"], "closed");
  json cleaned = f.page_call("cleanup_browser_agent_sessions", {{"maxClosedAgeMs", 0}});
  EXPECT_EQ(cleaned["retainedSessionCount"].get<int>() + cleaned["removedSessionIds"].size(), 1u);

  // Refusals come back as the page's errors, with the policy's message.
  std::string refused = f.raw_call(
      "create_browser_agent_session",
      json_text(json{{"request", {{"workspaceId", "w1"}, {"url", "ftp://example.com"}, {"ownerSurface", ""}}}}));
  EXPECT_NE(refused.find("Browser Agent MVP only allows http:// and https:// pages."), std::string::npos) << refused;
}

}  // namespace
}  // namespace tolvex::testing
