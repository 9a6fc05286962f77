// GitHub issues, pull requests, diffs and comments of a workspace, through a
// stand-in `gh` that records what it was asked and answers as gh prints.

#include <gtest/gtest.h>

#include "core/env.h"
#include "git_utils/remotes.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::json_text;

struct GitHubWorkspace {
  testing::TempHome home;
  testing::GitRepo repo;
  testing::FakeBin bin;
  testing::TempDir scratch{"tolvex-gh"};
  std::unique_ptr<testing::ProgramDispatcher> program;

  explicit GitHubWorkspace(const std::string& gh_body) {
    repo.write("a.txt", "a\n");
    repo.commit_all("base");
    repo.must_git({"remote", "add", "origin", "https://github.com/me/r.git"});
    bin.add("gh", "printf '%s|' \"$@\" >> '" + log_path() + "'\necho >> '" + log_path() + "'\n" + gh_body);
    program = std::make_unique<testing::ProgramDispatcher>(home);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "w1";
    entry.path = repo.path().string();
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }
  std::string log_path() const { return (scratch.path() / "gh.log").string(); }
  std::string asked() const {
    return std::filesystem::exists(log_path()) ? testing::read_file(log_path()) : std::string();
  }
  command_registry::CommandAnswer call(const std::string& command, json args = json::object()) {
    args["workspaceId"] = "w1";
    return program->call(command, args);
  }
};

TEST(GitHub, RepositoryNamesOnlyFromTheGitHubHost) {
  for (const auto& [url, repo] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"git@github.com:me/r.git", "me/r"},
           {" ssh://git@github.com/me/r/ ", "me/r"},
           {"https://github.com/me/r", "me/r"},
           {"https://user:tok@github.com/me/r.git.git", "me/r"},
           {"http://github.com/Me-1/r_2.x/", "Me-1/r_2.x"},
           {"https://github.com.evil.test/me/r", std::nullopt},
           {"https://evil.test/github.com/me/r", std::nullopt},
           {"https://github.com/me/r/pulls", std::nullopt},
           {"https://github.com/me", std::nullopt},
           {"https://github.com/me/r?x=1", std::nullopt},
           {"https://github.com/../r", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(git_utils::parse_github_repo(url), repo) << url;
  }
}

TEST(GitHub, IssuesAndPullRequestsWithTheSearchCount) {
  GitHubWorkspace ws(R"(case "$1 $2" in
  "issue list") echo '[{"number":3,"title":"Bug","url":"u3","updatedAt":"t"}]' ;;
  "pr list") echo '[{"number":5,"title":"PR","url":"u5","updatedAt":"t1","createdAt":"t0","body":"b",'\
'"headRefName":"feat","baseRefName":"main","isDraft":true,"author":{"login":"me","is_bot":false}}]' ;;
  "api /search/issues?q=repo:me/r+is:issue+is:open") echo ' 42 ' ;;
  "api /search/issues?q=repo:me/r+is:pr+is:open") echo 'n/a' ;;
esac)");
  auto issues = ws.call("get_github_issues");
  ASSERT_TRUE(issues) << issues.error();
  EXPECT_EQ(issues->text(), R"({"total":42,"issues":[{"number":3,"title":"Bug","url":"u3","updatedAt":"t"}]})");
  auto pulls = ws.call("get_github_pull_requests");
  ASSERT_TRUE(pulls) << pulls.error();
  auto value = testing::json_of(pulls->text());
  EXPECT_EQ(value["total"], 1);  // the count did not read as a number
  EXPECT_EQ(json_text(value["pullRequests"][0]["author"]), R"({"login":"me"})");
  EXPECT_TRUE(value["pullRequests"][0]["isDraft"].get<bool>());
  EXPECT_EQ(ws.asked(),
            "issue|list|--repo|me/r|--limit|50|--json|number,title,url,updatedAt|\n"
            "api|/search/issues?q=repo:me/r+is:issue+is:open|--jq|.total_count|\n"
            "pr|list|--repo|me/r|--state|open|--limit|50|--json|"
            "number,title,url,updatedAt,createdAt,body,headRefName,baseRefName,isDraft,author|\n"
            "api|/search/issues?q=repo:me/r+is:pr+is:open|--jq|.total_count|\n");
}

TEST(GitHub, PullRequestDiffAndComments) {
  GitHubWorkspace ws(R"(case "$1 $2" in
  "pr diff") printf 'diff --git a/x.txt b/x.txt\nnew file mode 100644\n+x\n' ;;
  api*) echo '[{"id":9,"body":"hi","createdAt":"c","url":"u","author":null}]' ;;
esac)");
  auto diff = ws.call("get_github_pull_request_diff", {{"prNumber", 12}});
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_EQ(diff->text(), R"([{"path":"x.txt","status":"A","diff":"diff --git a/x.txt b/x.txt\nnew file mode 100644\n+x"}])");
  auto comments = ws.call("get_github_pull_request_comments", {{"prNumber", 12}});
  ASSERT_TRUE(comments) << comments.error();
  EXPECT_EQ(comments->text(), R"([{"id":9,"body":"hi","createdAt":"c","url":"u","author":null}])");
  EXPECT_NE(ws.asked().find("pr|diff|12|--repo|me/r|--color|never|\napi|/repos/me/r/issues/12/comments?per_page=30|--jq|"),
            std::string::npos);
}

// A diff past the output cap (64 MiB) was answered cut, as if whole.
TEST(GitHub, APullRequestDiffPastTheCapIsAnError) {
  GitHubWorkspace ws(R"(case "$1 $2" in
  "pr diff") printf 'diff --git a/x.txt b/x.txt\nnew file mode 100644\n'; yes '+xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' | head -n 1100000 ;;
esac)");
  auto diff = ws.call("get_github_pull_request_diff", {{"prNumber", 12}});
  ASSERT_FALSE(diff) << diff->text().size() << " " << diff->text().substr(0, 300);
  EXPECT_EQ(diff.error(), "The output of gh is larger than 64 MiB and was cut; no part of it is answered.");
}

TEST(GitHub, FailuresOfGhAndOfTheRemote) {
  GitHubWorkspace ws(R"(case "$1" in
  issue) echo 'not logged in' >&2; exit 1 ;;
  pr) exit 4 ;;
  api) echo 'not json' ;;
esac)");
  EXPECT_EQ(ws.call("get_github_issues").error(), "not logged in");
  EXPECT_EQ(ws.call("get_github_pull_requests").error(), "GitHub CLI command failed.");
  EXPECT_FALSE(ws.call("get_github_pull_request_comments", {{"prNumber", 1}}));

  {
    env::ScopedOverrides overrides;
    env::set_override("PATH", ws.scratch.path().string());  // a folder without gh
    EXPECT_TRUE(ws.call("get_github_issues").error().starts_with("Failed to run gh: "));
  }

  // Only the chosen remote counts: "origin" elsewhere is not made up for.
  ws.repo.must_git({"remote", "add", "fork", "git@github.com:me/fork.git"});
  ws.repo.must_git({"remote", "set-url", "origin", "https://example.test/me/r.git"});
  EXPECT_EQ(ws.call("get_github_issues").error(), "Remote is not a GitHub repository.");
  ws.repo.must_git({"remote", "remove", "origin"});
  EXPECT_EQ(ws.call("get_github_pull_request_diff", {{"prNumber", 1}}).error(), "GitHub CLI command failed.");
  EXPECT_NE(ws.asked().find("pr|diff|1|--repo|me/fork|"), std::string::npos);
  ws.repo.must_git({"remote", "remove", "fork"});
  EXPECT_EQ(ws.call("get_github_issues").error(), "No git remote configured.");
}

TEST(GitHub, WorkflowDefaultsFromTheForkAndItsUpstream) {
  GitHubWorkspace ws("");
  auto defaults = [&] {
    auto answer = ws.call("get_git_pr_workflow_defaults");
    EXPECT_TRUE(answer) << answer.error();
    return testing::json_of(answer ? answer->text() : "{}");
  };
  ws.repo.must_git({"checkout", "-q", "-b", "feat"});
  ws.repo.write("b.txt", "b\n");
  ws.repo.commit_all("  Add the b file  ");

  // Only origin: the range gate needs `upstream`.
  auto only_origin = defaults();
  EXPECT_EQ(only_origin["upstreamRepo"], "me/r");
  EXPECT_EQ(only_origin["headOwner"], "me");
  EXPECT_EQ(only_origin["baseBranch"], "main");
  EXPECT_EQ(only_origin["title"], "Add the b file");
  EXPECT_EQ(only_origin["disabledReason"], "Range gate requires remote `upstream`. Add it first, then retry PR workflow.");
  EXPECT_FALSE(only_origin["canCreate"].get<bool>());

  ws.repo.must_git({"remote", "add", "upstream", "git@github.com:org/r.git"});
  ws.repo.must_git({"update-ref", "refs/remotes/upstream/develop", "HEAD"});
  ws.repo.must_git({"symbolic-ref", "refs/remotes/upstream/HEAD", "refs/remotes/upstream/develop"});
  auto full = ws.call("get_git_pr_workflow_defaults");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->text(),
            R"({"upstreamRepo":"org/r","baseBranch":"develop","headOwner":"me","headBranch":"feat",)"
            R"("title":"Add the b file","body":"## 背景\n- 从 `feat` 合并到 `develop`。\n\n## 改动点\n- \n\n## 验证\n)"
            R"(- [ ] npm run typecheck\n- [ ] npm run lint","commentBody":"@org 麻烦审批，已完成验证。",)"
            R"("canCreate":true,"disabledReason":null})");

  ws.repo.must_git({"remote", "set-url", "upstream", "https://example.test/org/r.git"});
  ws.repo.must_git({"remote", "set-url", "origin", "https://example.test/me/r.git"});
  auto no_github = defaults();
  EXPECT_EQ(no_github["commentBody"], "@maintainer 麻烦审批，已完成验证。");
  EXPECT_EQ(no_github["disabledReason"], "No GitHub remote detected. Configure upstream/origin remote first.");

  ws.repo.must_git({"checkout", "-q", "--detach"});
  auto detached = defaults();
  EXPECT_EQ(detached["headBranch"], "");
  EXPECT_EQ(detached["disabledReason"], "Current branch is unavailable (detached HEAD or no local branch).");
  EXPECT_NE(detached["body"].get<std::string>().find("- 从 `HEAD` 合并到 `develop`。"), std::string::npos);
}

}  // namespace
}  // namespace tolvex::git
