// The git panel's round trip from the real program's page: read an edit,
// stage and commit it, see it ahead, preview and push it, page the history
// and open the commit.
#include <gtest/gtest.h>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "support/git_repo.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(GitPanelFromThePage, EditToPushedCommit) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  TempDir bare_dir("tolvex-bare");
  GitRepo repo;
  repo.must_git({"init", "-q", "--bare", "-b", "main", bare_dir.path().string()});
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.must_git({"remote", "add", "origin", bare_dir.path().string()});
  repo.must_git({"push", "-q", "-u", "origin", "main"});
  tolvex::types::WorkspaceEntry entry;
  entry.id = "w1";
  entry.name = "w1";
  entry.path = repo.path().string();
  f.program->state()->workspaces.with([&](tolvex::storage::WorkspaceMap& map) { map["w1"] = entry; });

  // Every command names the workspace; the value the page receives.
  auto call = [&](const std::string& command, json args) -> json {
    args["workspaceId"] = "w1";
    return f.page_call(command, args);
  };

  repo.write("a.txt", "one\ntwo\n");
  EXPECT_EQ(json_text(call("get_git_status", json::object())["unstagedFiles"]),
            R"([{"additions":1,"deletions":0,"path":"a.txt","status":"M"}])");
  EXPECT_NE(call("get_git_diffs", json::object())[0]["diff"].get<std::string>().find("+two"), std::string::npos);
  EXPECT_NE(call("get_git_file_full_diff", {{"path", "a.txt"}}).get<std::string>().find(" one\n+two"), std::string::npos);
  EXPECT_TRUE(call("stage_git_file", {{"path", "a.txt"}}).is_null());
  EXPECT_TRUE(call("commit_git", {{"message", "two"}}).is_null());
  auto log = call("get_git_log", json::object());
  EXPECT_EQ(log["ahead"], 1);
  auto preview = call("get_git_push_preview", {{"remote", "origin"}, {"branch", "main"}});
  ASSERT_EQ(preview["commits"].size(), 1u);
  auto sha = preview["commits"][0]["sha"].get<std::string>();
  EXPECT_TRUE(call("push_git", json::object()).is_null());
  EXPECT_EQ(repo.must_git({"--git-dir", bare_dir.path().string(), "rev-parse", "main"}), sha);
  auto page = call("get_git_commit_history", {{"limit", 1}});
  EXPECT_TRUE(page["hasMore"].get<bool>());
  EXPECT_EQ(page["commits"][0]["sha"], sha);
  auto details = call("get_git_commit_details", {{"commitHash", sha}});
  EXPECT_EQ(details["files"][0]["path"], "a.txt");
  EXPECT_EQ(details["totalAdditions"], 1);
}

}  // namespace
}  // namespace tolvex::testing
