// "skills/list" on a workspace's running app-server (a scripted one): what is
// sent, the result answered, and an error answer failing the call.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex_threads/scripted_app_server.h"
#include "codex_threads/thread_ops.h"
#include "support/json_text.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;
using testing::json_of;

TEST(CodexSkillsList, SendsTheFolderAndAnswersTheResultOrTheError) {
  // The scripted answers for a method are taken in order, one per call, so the first call below
  // gets the result and the second gets the error.
  testing::ScriptedAppServer server({{"skills/list",
                                      {json_of(R"({"result":{"data":[{"cwd":"/ws","skills":[]}]}})"),
                                       json_of(R"({"error":{"code":-32600,"message":"skills unavailable"}})")}}},
                                    "/ws");
  // The same root is given twice on purpose: the request must carry both entries, with the
  // duplicate kept and "~" left unexpanded.
  auto listed = skills_list_result(server.sessions, "ws", {"~/a", "~/a"});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(testing::json_text(*listed), R"({"data":[{"cwd":"/ws","skills":[]}]})");
  auto sent = server.received("skills/list");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(testing::json_text(sent[0]["params"]),
            R"({"customSkillRoots":["~/a","~/a"],"cwd":"/ws","cwds":["/ws"],"forceReload":true})");

  auto failed = skills_list_result(server.sessions, "ws", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "skills unavailable");
  // No session is registered under "other", so the call fails at the session lookup and neither
  // scripted answer matters to it.
  EXPECT_EQ(skills_list_result(server.sessions, "other", {}).error(), "workspace not connected");
}

}  // namespace
}  // namespace tolvex::codex_threads
