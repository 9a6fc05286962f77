// Remote mode over the real daemon client and server: the page's git
// commands reach the daemon under their own names with the keys as sent, and
// its answers come back in the page's form or as the reader's message.

#include <gtest/gtest.h>

#include <mutex>

#include "daemon/test_server.h"
#include "support/json_text.h"
#include "types/app_settings.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

TEST(GitRemoteMode, CommandsGoThroughTheDaemon) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  std::map<std::string, json> answers{
      {"get_git_log", json_of(R"({"total":3,"entries":[]})")},
      {"get_git_commit_details", json_of(R"({"sha":"s"})")},
      {"push_git", json_of(R"({"pushed":true})")},
      {"get_git_remote", nullptr},
  };
  daemon::testing::TestServer server([&](daemon::MethodBindings& methods) {
    for (const auto& [name, answer] : answers) {
      ASSERT_TRUE(methods.bind(name, [&, name, answer](const daemon::MethodCall& call) -> Result<json> {
        std::lock_guard lock(mutex);
        seen.emplace_back(name, json_text(call.params));
        return answer;
      }));
    }
  });
  testing::TempHome home;
  testing::ProgramDispatcher program(home);
  program.state->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = "127.0.0.1:" + std::to_string(server.port());
    s.remote_backend_token = daemon::testing::kTestToken;
  });

  auto log = program.call("get_git_log", {{"workspaceId", " only-remote "}});
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(log->text(), R"({"total":3,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],"upstream":null})");
  auto details = program.call("get_git_commit_details", {{"workspaceId", "w"}, {"commitHash", " abc "}});
  ASSERT_FALSE(details);
  EXPECT_EQ(details.error(), "missing field `summary`");
  auto pushed = program.call("push_git", {{"workspaceId", "w"}, {"topic", " t "}, {"runHooks", false}});
  ASSERT_TRUE(pushed) << pushed.error();
  EXPECT_EQ(pushed->text(), "null");
  auto remote = program.call("get_git_remote", {{"workspaceId", "w"}});
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_EQ(remote->text(), "null");

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"get_git_log", R"({"limit":null,"workspaceId":" only-remote "})"},
                      {"get_git_commit_details", R"({"commitHash":" abc ","maxDiffLines":null,"workspaceId":"w"})"},
                      {"push_git", R"({"branch":null,"cc":null,"forceWithLease":null,"pushTags":null,)"
                                   R"("pushToGerrit":null,"remote":null,"reviewers":null,"runHooks":false,)"
                                   R"("topic":" t ","workspaceId":"w"})"},
                      {"get_git_remote", R"({"workspaceId":"w"})"},
                  }));
}

}  // namespace
}  // namespace tolvex::git
