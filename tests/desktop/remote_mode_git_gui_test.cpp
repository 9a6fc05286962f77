// The git panel of the real program in remote mode against the real daemon:
// the page stages, commits, pushes, lists and makes branches and runs the
// pull-request workflow to a created pull request, and every answer equals
// what the same flow gave in local mode on a twin repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "remote_fixture.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A `gh` that records its arguments, lists no pull request until one is
// created and then lists that one.
std::string pr_recording_gh(const fs::path& dir) {
  const std::string d = dir.string();
  return "printf '%s|' \"$@\" >> '" + d + "/gh.log'; echo >> '" + d + "/gh.log'\n"
         "case \"$1 $2\" in\n"
         "  'issue list') echo '[{\"number\":1,\"title\":\"Bug\",\"url\":\"u1\",\"updatedAt\":\"t\"}]' ;;\n"
         "  'pr list') cat '" + d + "/list.json' 2>/dev/null || echo '[]' ;;\n"
         "  'pr create') echo 'https://github.com/org/r/pull/5'; "
         "echo '[{\"number\":5,\"title\":\"Add b\",\"url\":\"https://github.com/org/r/pull/5\",\"state\":\"OPEN\",'"
         "'\"headRefName\":\"feat\",\"baseRefName\":\"main\",\"headRepositoryOwner\":{\"login\":\"me\"},'"
         "'\"updatedAt\":\"u\",\"createdAt\":\"c\",\"body\":\"\",\"isDraft\":false,\"author\":{\"login\":\"me\"}}]' > '" + d +
         "/list.json' ;;\n"
         "  'api /search/issues'*) echo 3 ;;\n"
         "esac";
}

// One side of the twins: a clone whose origin (the fork) and upstream name
// GitHub repositories that git reaches as local bare ones. Both sides start
// from the same seed, so with fixed dates their commits get the same ids.
struct Side {
  fs::path root, clone, fork, upstream;
};

Side make_side(const GitRepo& seed, const fs::path& root) {
  Side s{root, root / "w1", root / "fork.git", root / "upstream.git"};
  for (const auto& bare : {s.fork, s.upstream})
    seed.must_git({"clone", "-q", "--bare", seed.path().string(), bare.string()});
  seed.must_git({"clone", "-q", "-o", "origin", s.fork.string(), s.clone.string()});
  const std::string origin = "https://github.com/me/r.git", upstream = "https://github.com/org/r.git";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config", "user.name", "Test Author"},
           {"config", "user.email", "author@example.test"},
           {"config", "commit.gpgsign", "false"},
           {"remote", "set-url", "origin", origin},
           {"remote", "add", "upstream", upstream},
           {"config", "url." + s.fork.string() + ".insteadOf", origin},
           {"config", "url." + s.upstream.string() + ".insteadOf", upstream},
           {"fetch", "-q", "upstream"}}) {
    std::vector<std::string> full{"-C", s.clone.string()};
    full.insert(full.end(), args.begin(), args.end());
    seed.must_git(full);
  }
  return s;
}

// The panel's flow on workspace "w1", each answer in the daemon's form.
std::vector<json> panel_flow(RemoteFixture& r, const Side& side) {
  std::vector<json> answers;
  auto call = [&](const std::string& command, json args) {
    args["workspaceId"] = "w1";
    answers.push_back(masked(r.page_answer(command, args), side.root.string(), "<side>"));
    // A history's snapshot is a new random id on each call.
    if (answers.back().is_object() && answers.back().contains("snapshotId")) answers.back()["snapshotId"] = "<id>";
    EXPECT_FALSE(answers.back().contains("error")) << command << ": " << json_text(answers.back());
    return answers.back();
  };
  write_file(side.clone / "a.txt", "one\ntwo\n");
  call("get_git_status", json::object());
  call("stage_git_file", {{"path", "a.txt"}});
  call("commit_git", {{"message", "two"}});
  call("get_git_log", json::object());
  call("get_git_push_preview", {{"remote", "origin"}, {"branch", "main"}});
  call("push_git", json::object());
  call("get_git_status", json::object());
  call("list_git_branches", json::object());
  call("create_git_branch", {{"name", "feat"}});
  call("checkout_git_branch", {{"name", "feat"}});
  write_file(side.clone / "b.txt", "b\n");
  call("stage_git_all", json::object());
  call("commit_git", {{"message", "Add b"}});
  call("get_git_branch_compare_commits", {{"targetBranch", "main"}, {"currentBranch", "feat"}});
  call("get_git_commit_history", {{"limit", 2}});
  call("get_github_pull_requests", json::object());
  auto defaults = call("get_git_pr_workflow_defaults", json::object());
  json request = {{"upstreamRepo", defaults["upstreamRepo"]}, {"baseBranch", defaults["baseBranch"]},
                  {"headOwner", defaults["headOwner"]},       {"headBranch", defaults["headBranch"]},
                  {"title", defaults["title"]},               {"body", defaults["body"]},
                  {"commentAfterCreate", true},               {"commentBody", defaults["commentBody"]}};
  auto created = call("create_git_pr_workflow", request);
  EXPECT_EQ(created["status"], "success") << json_text(created);
  EXPECT_EQ(created["prNumber"], 5);
  call("get_github_pull_requests", json::object());
  call("list_git_branches", json::object());
  return answers;
}

TEST(RemoteModeGitPanel, PageFlowAnswersAsInLocalMode) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  RemoteFixture r;
  ASSERT_TRUE(r.f.program);
  ASSERT_TRUE(r.f.wait_for_page());
  // Same dates on both sides (the daemon inherits them): the same commit ids.
  env::set_override("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
  env::set_override("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
  TempDir scratch("tolvex-gh");
  FakeBin bin;
  bin.add("gh", pr_recording_gh(scratch.path()));
  r.daemon_path_first({bin.dir()});

  TempDir top("tolvex-twins");
  GitRepo seed;
  seed.write("a.txt", "one\n");
  seed.commit_all("base");
  const Side local = make_side(seed, top / "local");
  const Side remote = make_side(seed, top / "remote");
  write_file(r.daemon_data() / "workspaces.json",
             json_text(json::array({{{"id", "w1"}, {"name", "w1"}, {"path", remote.clone.string()}}})));
  ASSERT_TRUE(r.start_daemon());

  auto register_local = [&](bool on) {
    r.f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map.clear();
      if (on) map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "w1", .path = local.clone.string()};
    });
  };
  register_local(true);
  auto expected = panel_flow(r, local);
  fs::remove(scratch / "list.json");

  // The program no longer knows "w1" itself: whatever is not forwarded fails.
  register_local(false);
  r.remote_mode(true);
  auto answers = panel_flow(r, remote);
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << "step " << i;

  // The daemon did the work: its fork holds the pushed branch, and each side
  // ran `gh` through to the pull request and its comment.
  EXPECT_EQ(seed.must_git({"--git-dir", remote.fork.string(), "rev-parse", "feat"}),
            seed.must_git({"-C", remote.clone.string(), "rev-parse", "HEAD"}));
  EXPECT_EQ(seed.must_git({"--git-dir", remote.fork.string(), "rev-parse", "feat"}),
            seed.must_git({"--git-dir", local.fork.string(), "rev-parse", "feat"}));
  auto log = read_file(scratch / "gh.log");
  for (const char* asked : {"pr|create|--repo|org/r|", "pr|comment|5|--repo|org/r|"}) {
    auto first = log.find(asked);
    ASSERT_NE(first, std::string::npos) << asked << "\n" << log;
    EXPECT_NE(log.find(asked, first + 1), std::string::npos) << asked << "\n" << log;
  }
}

}  // namespace
}  // namespace tolvex::testing
