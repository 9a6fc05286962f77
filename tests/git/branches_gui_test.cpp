// The branch panel and the pull-request workflow from the real program's
// page, on a clone of a bare "fork" with a bare "upstream" and a stand-in gh:
// list, create and check out a branch, commit, compare it with main, read
// issues and pull requests, open a pull request with its comment, find it
// again, rename and delete a branch.
#include <gtest/gtest.h>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// The steps build on one another: the commit needs feat checked out, the pull request needs the
// commit, and the second request needs the list left by the first.
TEST(BranchesFromThePage, BranchToPullRequestAndBack) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  TempDir scratch("tolvex-gh");
  FakeBin bin;
  const std::string d = scratch.path().string();
  bin.add("gh", "printf '%s|' \"$@\" >> '" + d + "/gh.log'; echo >> '" + d + "/gh.log'\n"
                "case \"$1 $2\" in\n"
                "  'issue list') echo '[{\"number\":1,\"title\":\"Bug\",\"url\":\"u1\",\"updatedAt\":\"t\"}]' ;;\n"
                "  'pr list') cat '" + d + "/list.json' 2>/dev/null || echo '[]' ;;\n"
                "  'pr create') echo 'https://github.com/org/r/pull/5'; "
                "echo '[{\"number\":5,\"title\":\"Add b\",\"url\":\"https://github.com/org/r/pull/5\",\"state\":\"OPEN\",'"
                "'\"headRefName\":\"feat\",\"baseRefName\":\"main\",\"headRepositoryOwner\":{\"login\":\"me\"}}]' > '" + d + "/list.json' ;;\n"
                "  'api /search/issues'*) echo 3 ;;\n"
                "esac");

  TempDir fork("tolvex-fork");
  TempDir upstream("tolvex-upstream");
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  // Both bare repositories get the base commit by path, before any remote is defined, so they
  // start with the same main.
  for (const auto* bare : {&fork, &upstream}) {
    repo.must_git({"init", "-q", "--bare", "-b", "main", bare->path().string()});
    repo.must_git({"push", "-q", bare->path().string(), "main"});
  }
  // The remotes keep GitHub URLs; git is sent to the bare repositories.
  repo.must_git({"remote", "add", "origin", "https://github.com/me/r.git"});
  repo.must_git({"remote", "add", "upstream", "https://github.com/org/r.git"});
  // insteadOf makes git swap the GitHub URL for the local path when it connects, while the
  // configured remote still shows the owner and repository name.
  repo.must_git({"config", "url." + fork.path().string() + ".insteadOf", "https://github.com/me/r.git"});
  repo.must_git({"config", "url." + upstream.path().string() + ".insteadOf", "https://github.com/org/r.git"});
  repo.must_git({"fetch", "-q", "origin"});
  // Needs the fetch before it, which creates the origin/main that this sets as upstream.
  repo.must_git({"branch", "-q", "-u", "origin/main", "main"});
  tolvex::types::WorkspaceEntry entry;
  entry.id = "w1";
  entry.name = "w1";
  entry.path = repo.path().string();
  // The map key must equal the workspaceId that call adds, or the commands wouldn't find the
  // repository.
  f.program->state()->workspaces.with([&](tolvex::storage::WorkspaceMap& map) { map["w1"] = entry; });

  // args is taken by value, so the id is added to a copy and the caller's object, such as request,
  // stays as it was.
  auto call = [&](const std::string& command, json args) -> json {
    args["workspaceId"] = "w1";
    return f.page_call(command, args);
  };

  auto listing = call("list_git_branches", json::object());
  EXPECT_EQ(listing["currentBranch"], "main");
  EXPECT_EQ(listing["localBranches"][0]["upstream"], "origin/main");
  // A null answer is how these commands report success when they have nothing to return.
  EXPECT_TRUE(call("create_git_branch", {{"name", "feat"}}).is_null());
  EXPECT_TRUE(call("checkout_git_branch", {{"name", "main"}}).is_null());
  // Ending on feat matters, because the commit below must land there and not on main.
  EXPECT_TRUE(call("checkout_git_branch", {{"name", "feat"}}).is_null());
  repo.write("b.txt", "b\n");
  EXPECT_TRUE(call("stage_git_all", json::object()).is_null());
  EXPECT_TRUE(call("commit_git", {{"message", "Add b"}}).is_null());
  auto compare = call("get_git_branch_compare_commits", {{"targetBranch", "main"}, {"currentBranch", "feat"}});
  // Only feat has the new commit, so it shows on the current side of the comparison.
  EXPECT_EQ(compare["currentOnlyCommits"][0]["summary"], "Add b");
  EXPECT_EQ(call("get_git_branch_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", "feat"}})[0]["path"],
            "b.txt");
  // The fake issue list holds one entry but its search answers 3, so the total must come from the
  // search and not from the list's length.
  EXPECT_EQ(call("get_github_issues", json::object())["total"], 3);
  EXPECT_EQ(call("get_github_pull_requests", json::object())["pullRequests"], json::array());

  auto defaults = call("get_git_pr_workflow_defaults", json::object());
  EXPECT_TRUE(defaults["canCreate"].get<bool>()) << json_text(defaults);
  // The request is filled from the defaults just returned, so this also checks that they are
  // accepted as they stand.
  json request = {{"upstreamRepo", defaults["upstreamRepo"]}, {"baseBranch", defaults["baseBranch"]},
                  {"headOwner", defaults["headOwner"]},       {"headBranch", defaults["headBranch"]},
                  {"title", defaults["title"]},               {"body", defaults["body"]},
                  {"commentAfterCreate", true},               {"commentBody", defaults["commentBody"]}};
  auto created = call("create_git_pr_workflow", request);
  EXPECT_EQ(created["status"], "success") << json_text(created);
  EXPECT_EQ(created["prNumber"], 5);
  EXPECT_EQ(created["stages"][3]["status"], "success");
  // The fork's feat must be at the local HEAD, which shows the workflow pushed the branch to
  // origin.
  EXPECT_EQ(repo.must_git({"--git-dir", fork.path().string(), "rev-parse", "feat"}), repo.must_git({"rev-parse", "HEAD"}));
  auto log = read_file(scratch.path() / "gh.log");
  // The log proves the comment went to the upstream repository, for the number 5 taken from the
  // created pull request.
  EXPECT_NE(log.find("pr|comment|5|--repo|org/r|--body|@org 麻烦审批，已完成验证。|"), std::string::npos) << log;
  // The same request now finds the entry that "pr create" saved for feat, so it reports that one
  // and doesn't open another.
  auto again = call("create_git_pr_workflow", request);
  EXPECT_EQ(again["status"], "existing");

  // Git refuses to delete the branch that is checked out, so the test leaves feat first.
  EXPECT_TRUE(call("checkout_git_branch", {{"name", "main"}}).is_null());
  EXPECT_TRUE(call("rename_git_branch", {{"oldName", "feat"}, {"newName", "feature"}}).is_null());
  // The branch holds a commit that local main lacks, so the deletion is forced.
  EXPECT_TRUE(call("delete_git_branch", {{"name", "feature"}, {"force", true}}).is_null());
  std::vector<std::string> names;
  auto final_listing = call("list_git_branches", json::object());
  for (const auto& b : final_listing["localBranches"]) names.push_back(b["name"]);
  // Neither the old name nor the new one may remain, only main.
  EXPECT_EQ(names, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace tolvex::testing
