// The git panel of a remote client against the real tolvex_daemon: every git
// and GitHub method answers what the desktop's dispatcher answers for a twin
// repository, the daemon's parameter rules, a daemon that never forwards, and
// a stalled push that leaves other workspaces answering.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::json_text;

constexpr const char* kGitToken = "test-token";

// Replaces every occurrence of `from` in `text`.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Two workspaces per side, each a clone of a bare repository of its own made
// from one seed, so both sides start from the same commits. Origin's URL
// names a GitHub repository (what the GitHub reads look for); git reaches
// the local bare repository in its place.
struct Twins {
  tolvex::testing::TempDir top{"tolvex-git-twins"};
  tolvex::testing::GitRepo seed;

  Twins() {
    seed.write("a.txt", "one\n");
    seed.commit_all("base");
    seed.must_git({"checkout", "-q", "-b", "feature"});
    seed.write("f.txt", "feature\n");
    seed.commit_all("feature work");
    seed.must_git({"checkout", "-q", "main"});
    seed.write("b.txt", "two\n");
    seed.commit_all("second");
    seed.must_git({"clone", "-q", "--bare", seed.path().string(), (top.path() / "seed.git").string()});
  }

  fs::path side(const std::string& name) const { return top.path() / name; }

  // Clones w1 and w2 into the side's folder; answers their paths by id.
  std::map<std::string, fs::path> make_side(const std::string& name) const {
    std::map<std::string, fs::path> paths;
    for (const std::string id : {"w1", "w2"}) {
      auto bare = side(name) / (id + "-origin.git");
      auto clone = side(name) / id;
      seed.must_git({"clone", "-q", "--bare", (top.path() / "seed.git").string(), bare.string()});
      seed.must_git({"clone", "-q", bare.string(), clone.string()});
      const std::string url = "https://github.com/me/" + id + ".git";
      for (const auto& args : std::vector<std::vector<std::string>>{
               {"config", "user.name", "Test Author"},
               {"config", "user.email", "author@example.test"},
               {"config", "commit.gpgsign", "false"},
               {"remote", "set-url", "origin", url},
               {"remote", "add", "upstream", url},
               {"config", "url." + bare.string() + ".insteadOf", url}}) {
        std::vector<std::string> full{"-C", clone.string()};
        full.insert(full.end(), args.begin(), args.end());
        seed.must_git(full);
      }
      paths[id] = clone;
    }
    return paths;
  }
};

json workspaces_json(const std::map<std::string, fs::path>& paths) {
  json list = json::array();
  for (const auto& [id, path] : paths) list.push_back({{"id", id}, {"name", id}, {"path", path.string()}});
  return list;
}

// The result of a call whose params are given as text, or {"error": message}.
json git_result(tolvex::testing::DaemonClient& client, const std::string& method, std::string_view params_text) {
  auto value = client.call(method, json_of(params_text));
  if (value.contains("result")) return value["result"];
  return json{{"error", value.contains("error") ? value["error"]["message"] : json(value)}};
}

// The daemon takes PATH from a login shell, which reads the user's profile:
// the fake programs come first there too.
void put_on_daemon_path(const tolvex::testing::TempHome& home, const tolvex::testing::FakeBin& bin) {
  ::tolvex::testing::write_login_profile(home.home(), {bin.dir()});
}

// A `gh` that records its arguments and answers as the real one prints.
std::string recording_gh(const fs::path& log) {
  return "printf '%s|' \"$@\" >> '" + log.string() + "'\necho >> '" + log.string() + "'\n" + R"(case "$1 $2" in
  "--version ") echo 'gh version 2.23.0' ;;
  "auth status") ;;
  "issue list") echo '[{"number":3,"title":"Bug","url":"u3","updatedAt":"t"}]' ;;
  "pr list") echo '[]' ;;
  "pr diff") printf 'diff --git a/x.txt b/x.txt\nnew file mode 100644\n+x\n' ;;
  "pr create") echo 'https://github.com/org/r/pull/7' ;;
  api*) case "$2" in /search*) echo '4' ;; *) echo '[{"id":9,"body":"hi","createdAt":"c","url":"u","author":null}]' ;; esac ;;
esac)";
}

// Every git and GitHub method, in an order in which each finds something to
// do; both sides get the same calls on their own twin.
TEST(GitDaemonMethods, EveryMethodAnswersAsTheDesktopDoes) {
  tolvex::testing::TempHome home;
  env::ScopedOverrides overrides;
  // Same dates, same commits: the twins' new commits get the same ids.
  env::set_override("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
  env::set_override("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
  tolvex::testing::FakeBin bin;
  tolvex::testing::TempDir scratch{"tolvex-gh"};
  bin.add("gh", recording_gh(scratch.path() / "gh.log"));
  put_on_daemon_path(home, bin);

  Twins twins;
  auto desk = twins.make_side("desk");
  auto remote = twins.make_side("daemon");
  for (const auto& paths : {desk, remote}) {
    tolvex::testing::write_file(paths.at("w1") / "a.txt", "one\nchanged\n");
    tolvex::testing::write_file(paths.at("w1") / "new.txt", "new\n");
    twins.seed.must_git({"init", "-q", (paths.at("w1") / "nested").string()});
    tolvex::testing::write_file(paths.at("w1") / ".git" / "info" / "exclude", "nested/\n");
  }

  tolvex::testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    for (const auto& [id, path] : desk) {
      types::WorkspaceEntry entry;
      entry.id = id;
      entry.name = id;
      entry.path = path.string();
      map[id] = entry;
    }
  });
  home.write("daemon-data/workspaces.json", json_text(workspaces_json(remote)));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kGitToken, .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::DaemonClient::connect(*daemon, {.token = kGitToken});
  ASSERT_TRUE(client);

  // Both sides share the seed's commits.
  const std::string second = twins.seed.must_git({"rev-parse", "main"});
  const std::string base = twins.seed.must_git({"rev-parse", "main~1"});
  struct Case {
    const char* method;
    std::string params;  // without workspaceId: w1 is added
  };
  const Case cases[] = {
      {"get_git_status", "{}"},
      {"get_git_diffs", "{}"},
      {"get_git_file_full_diff", R"({"path":"a.txt"})"},
      {"list_git_roots", R"({"depth":2})"},
      {"get_git_log", R"({"limit":5})"},
      {"get_git_commit_history", R"({"limit":2})"},
      {"get_git_commit_details", R"({"commitHash":")" + second + R"("})"},
      {"get_git_commit_diff", R"({"sha":")" + second + R"(","contextLines":1})"},
      {"resolve_git_commit_ref", R"({"target":"HEAD~1"})"},
      {"get_git_remote", "{}"},
      {"stage_git_file", R"({"path":"a.txt"})"},
      {"unstage_git_file", R"({"path":"a.txt"})"},
      {"revert_git_file", R"({"path":"new.txt"})"},
      {"stage_git_all", "{}"},
      {"commit_git", R"({"message":"third"})"},
      {"revert_git_all", "{}"},
      {"get_git_push_preview", R"({"remote":"origin","branch":"main"})"},
      {"git_fetch", "{}"},
      {"push_git", R"({"runHooks":false})"},
      {"pull_git", "{}"},
      {"sync_git", "{}"},
      {"git_pull", "{}"},
      {"git_push", "{}"},
      {"git_sync", "{}"},
      {"revert_commit", R"({"commitHash":"HEAD"})"},
      {"cherry_pick_commit", R"({"commitHash":"origin/feature"})"},
      {"reset_git_commit", R"({"commitHash":"HEAD~1","mode":"hard"})"},
      {"list_git_branches", "{}"},
      {"get_git_branch_compare_commits", R"({"targetBranch":"origin/feature","currentBranch":"main"})"},
      {"get_git_branch_diff_between_branches", R"({"fromBranch":"main","toBranch":"origin/feature"})"},
      {"get_git_worktree_diff_against_branch", R"({"branch":"origin/feature"})"},
      {"get_git_branch_file_diff_between_branches", R"({"fromBranch":"main","toBranch":"origin/feature","path":"f.txt"})"},
      {"get_git_worktree_file_diff_against_branch", R"({"branch":"origin/feature","path":"f.txt"})"},
      {"create_git_branch", R"({"name":"topic"})"},
      {"create_git_branch_from_branch", R"({"name":"topic2","sourceBranch":"main"})"},
      {"create_git_branch_from_commit", R"({"name":"topic3","commitHash":")" + base + R"("})"},
      {"rename_git_branch", R"({"oldName":"topic3","newName":"topic4"})"},
      {"checkout_git_branch", R"({"name":"topic"})"},
      {"delete_git_branch", R"({"name":"topic4","force":true})"},
      {"merge_git_branch", R"({"name":"origin/feature"})"},
      {"rebase_git_branch", R"({"ontoBranch":"topic2"})"},
      {"update_git_branch", R"({"branchName":"main"})"},
      {"get_github_issues", "{}"},
      {"get_github_pull_requests", "{}"},
      {"get_github_pull_request_diff", R"({"prNumber":5})"},
      {"get_github_pull_request_comments", R"({"prNumber":5})"},
      {"get_git_pr_workflow_defaults", "{}"},
      {"create_git_pr_workflow",
       R"({"upstreamRepo":"me/w1","baseBranch":"main","headOwner":"me","headBranch":"topic","title":"T"})"},
  };
  const std::string desk_dir = twins.side("desk").string();
  const std::string daemon_dir = twins.side("daemon").string();
  std::set<std::string> methods;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    methods.insert(c.method);
    auto args = json_of(c.params);
    args["workspaceId"] = "w1";
    auto page = program.call(c.method, args);
    json expected = page ? json_of(replace_all(page->text(), desk_dir, "<side>"))
                         : json{{"error", replace_all(page.error(), desk_dir, "<side>")}};
    auto answer = json_of(replace_all(json_text(git_result(*client, c.method, json_text(args))), daemon_dir, "<side>"));
    // The "ok" form: null to the page, {"ok":true} to a remote client.
    if (expected.is_null()) expected = json{{"ok", true}};
    // A history's snapshot is a new random id on each side.
    for (auto* value : {&expected, &answer})
      if (value->is_object() && value->contains("snapshotId")) (*value)["snapshotId"] = "<id>";
    EXPECT_EQ(answer, expected);
    EXPECT_FALSE(expected.contains("error")) << json_text(expected);
  }
  EXPECT_EQ(methods.size(), 48u);
  // Each side ran `gh` itself, the workflow through to the pull request.
  auto asked = tolvex::testing::read_file(scratch.path() / "gh.log");
  for (const char* call : {"issue|list|--repo|me/w1|", "pr|diff|5|--repo|me/w1|", "pr|create|--repo|me/w1|"}) {
    auto first = asked.find(call);
    ASSERT_NE(first, std::string::npos) << call << "\n" << asked;
    EXPECT_NE(asked.find(call, first + 1), std::string::npos) << call << "\n" << asked;
  }
  // The twins ended where they should: the same commits on both sides.
  EXPECT_EQ(twins.seed.must_git({"-C", desk.at("w1").string(), "rev-parse", "HEAD"}),
            twins.seed.must_git({"-C", remote.at("w1").string(), "rev-parse", "HEAD"}));

  // The page's own texts for what the daemon reads leniently.
  auto refused = program.call("get_git_log", {{"workspaceId", "w1"}, {"limit", "20"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `limit` for command `get_git_log`")) << refused.error();
}

// The daemon's reading of parameters: required texts, lenient optional
// values, a pull-request number that never reaches `gh` unless it is one.
TEST(GitDaemonMethods, ParameterRulesOfARemoteClient) {
  tolvex::testing::TempHome home;
  tolvex::testing::FakeBin bin;
  tolvex::testing::TempDir scratch{"tolvex-gh"};
  const auto gh_log = scratch.path() / "gh.log";
  bin.add("gh", recording_gh(gh_log));
  put_on_daemon_path(home, bin);
  Twins twins;
  auto paths = twins.make_side("daemon");
  auto w1 = paths.at("w1");
  twins.seed.must_git({"-C", w1.string(), "branch", "--no-track", "unmerged", "origin/feature"});
  home.write("daemon-data/workspaces.json", json_text(workspaces_json(paths)));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kGitToken, .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::DaemonClient::connect(*daemon, {.token = kGitToken});
  ASSERT_TRUE(client);

  auto default_log = git_result(*client, "get_git_log", R"({"workspaceId":"w1"})");
  ASSERT_FALSE(default_log.contains("error")) << json_text(default_log);
  struct Case {
    const char* method;
    const char* params;
    json expected;
  };
  const Case cases[] = {
      {"get_git_status", "{}", {{"error", "missing or invalid `workspaceId`"}}},
      {"get_git_status", R"({"workspaceId":7})", {{"error", "missing or invalid `workspaceId`"}}},
      {"get_git_status", R"(["w1"])", {{"error", "missing `workspaceId`"}}},
      {"get_git_status", R"({"workspaceId":"nope"})", {{"error", "workspace not found"}}},
      {"get_git_log", R"({"workspaceId":"w1","limit":"20"})", default_log},
      {"get_github_pull_request_diff", R"({"workspaceId":"w1","prNumber":"5"})", {{"error", "missing or invalid `prNumber`"}}},
      {"get_github_pull_request_diff", R"({"workspaceId":"w1","prNumber":-1})", {{"error", "missing or invalid `prNumber`"}}},
      {"get_github_pull_request_comments", R"({"workspaceId":"w1","prNumber":5.5})", {{"error", "missing or invalid `prNumber`"}}},
      {"get_github_pull_request_comments", R"({"workspaceId":"w1"})", {{"error", "missing or invalid `prNumber`"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(git_result(*client, c.method, c.params), c.expected) << c.method << " " << c.params;
  EXPECT_FALSE(fs::exists(gh_log)) << tolvex::testing::read_file(gh_log);

  // "force" of another type is absent: `git branch -d` refuses an unmerged branch.
  auto kept = git_result(*client, "delete_git_branch", R"({"workspaceId":"w1","name":"unmerged","force":"yes"})");
  ASSERT_TRUE(kept.contains("error")) << json_text(kept);
  EXPECT_NE(kept["error"].get<std::string>().find("not fully merged"), std::string::npos) << kept["error"];
  EXPECT_EQ(git_result(*client, "delete_git_branch", R"({"workspaceId":"w1","name":"unmerged","force":true})"),
            json({{"ok", true}}));
}

// A NUL would cut a name at the system call or in libgit2, and git would act
// on the cut one ("keep.txt\0zzz" cleaned keep.txt): every git argument
// holding one is refused with one error before anything runs.
TEST(GitDaemonMethods, ANulInANameRunsNothing) {
  tolvex::testing::TempHome home;
  Twins twins;
  auto paths = twins.make_side("daemon");
  auto w1 = paths.at("w1");
  twins.seed.must_git({"-C", w1.string(), "branch", "side"});
  tolvex::testing::write_file(w1 / "keep.txt", "untracked\n");
  home.write("daemon-data/workspaces.json", json_text(workspaces_json(paths)));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kGitToken, .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::DaemonClient::connect(*daemon, {.token = kGitToken});
  ASSERT_TRUE(client);
  const std::string branches = twins.seed.must_git({"-C", w1.string(), "branch", "--list"});
  const std::string head = twins.seed.must_git({"-C", w1.string(), "symbolic-ref", "HEAD"});
  const std::string remote_refs = twins.seed.must_git({"-C", w1.string(), "ls-remote", "origin"});
  const std::string nul(1, '\0');
  const std::string cases[][3] = {
      {"revert_git_file", R"({"workspaceId":"w1","path":"keep.txt\u0000zzz"})", "Invalid path: keep.txt" + nul + "zzz"},
      {"stage_git_file", R"({"workspaceId":"w1","path":"keep.txt\u0000zzz"})", "Invalid path: keep.txt" + nul + "zzz"},
      {"delete_git_branch", R"({"workspaceId":"w1","name":"side\u0000x","force":true})",
       "Invalid branch name: side" + nul + "x"},
      {"rename_git_branch", R"({"workspaceId":"w1","oldName":"side\u0000x","newName":"renamed"})",
       "Invalid branch name: side" + nul + "x"},
      {"push_git", R"({"workspaceId":"w1","branch":"a\u0000b"})", "Invalid branch name: a" + nul + "b"},
      {"create_git_branch_from_branch", R"({"workspaceId":"w1","name":"made-from-cut","sourceBranch":"side\u0000x"})",
       "Invalid branch name: side" + nul + "x"},
      {"get_git_commit_history", R"({"workspaceId":"w1","branch":"side\u0000x"})", "Invalid branch name: side" + nul + "x"},
      {"add_worktree", R"({"parentId":"w1","branch":"side\u0000x","baseRef":"main","publishToOrigin":false})",
       "VALIDATION_ERROR: Invalid branch name: side" + nul + "x"},
  };
  for (const auto& [method, params, error] : cases) {
    auto answer = git_result(*client, method, params);
    ASSERT_TRUE(answer.contains("error")) << method << ": " << json_text(answer);
    EXPECT_EQ(answer["error"].get<std::string>(), error) << method;
  }
  EXPECT_EQ(twins.seed.must_git({"-C", w1.string(), "symbolic-ref", "HEAD"}), head) << "nothing was checked out";
  EXPECT_EQ(tolvex::testing::read_file(w1 / "keep.txt"), "untracked\n");
  EXPECT_EQ(twins.seed.must_git({"-C", w1.string(), "status", "--porcelain"}), "?? keep.txt");
  EXPECT_EQ(twins.seed.must_git({"-C", w1.string(), "branch", "--list"}), branches);
  EXPECT_EQ(twins.seed.must_git({"-C", w1.string(), "ls-remote", "origin"}), remote_refs) << "no branch a was pushed";
  EXPECT_EQ(twins.seed.must_git({"-C", w1.string(), "worktree", "list", "--porcelain"}).find("side"), std::string::npos);
}

// The daemon's own settings never make it a client of another daemon: with
// remote mode and its own address there, it answers from its repositories.
TEST(GitDaemonMethods, ARemoteModeSettingNeverForwards) {
  tolvex::testing::TempHome home;
  Twins twins;
  auto paths = twins.make_side("daemon");
  tolvex::testing::write_file(paths.at("w1") / "a.txt", "one\nchanged\n");
  home.write("daemon-data/workspaces.json", json_text(workspaces_json(paths)));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kGitToken, .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::DaemonClient::connect(*daemon, {.token = kGitToken});
  ASSERT_TRUE(client);
  // Its own address, known once it is bound.
  git_result(*client, "update_app_settings",
                 json_text(json{{"settings", {{"backendMode", "remote"},
                                              {"remoteBackendHost", daemon->host()},
                                              {"remoteBackendToken", kGitToken}}}}));
  auto status = git_result(*client, "get_git_status", R"({"workspaceId":"w1"})");
  ASSERT_TRUE(status.contains("branchName")) << json_text(status);
  EXPECT_EQ(status["branchName"], "main");
  EXPECT_EQ(json_text(status["unstagedFiles"]), R"([{"additions":1,"deletions":0,"path":"a.txt","status":"M"}])");
}

// A push held by the remote's hook holds one blocking-pool thread, not the
// daemon: another workspace's status answers meanwhile.
TEST(GitDaemonMethods, AStalledPushLeavesOtherWorkspacesAnswering) {
  tolvex::testing::TempHome home;
  tolvex::testing::TempDir gate{"tolvex-gate"};
  Twins twins;
  auto paths = twins.make_side("daemon");
  auto w1 = paths.at("w1");
  tolvex::testing::write_file(w1 / "a.txt", "one\npushed\n");
  twins.seed.must_git({"-C", w1.string(), "commit", "-q", "-am", "to push"});
  auto hook = twins.side("daemon") / "w1-origin.git" / "hooks" / "pre-receive";
  const auto started = gate.path() / "started";
  const auto release = gate.path() / "release";
  tolvex::testing::write_file(hook, "#!/bin/sh\ncat >/dev/null\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                                release.string() + "' ]; do sleep 0.02; done\n");
  fs::permissions(hook, fs::perms::owner_all);
  home.write("daemon-data/workspaces.json", json_text(workspaces_json(paths)));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kGitToken, .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::DaemonClient::connect(*daemon, {.token = kGitToken});
  ASSERT_TRUE(client);

  auto push = client->send("push_git", json{{"workspaceId", "w1"}});
  ASSERT_TRUE(tolvex::testing::eventually([&] { return fs::exists(started); }));
  auto status = git_result(*client, "get_git_status", R"({"workspaceId":"w2"})");
  EXPECT_EQ(status["branchName"], "main") << json_text(status);
  EXPECT_FALSE(fs::exists(release));  // the push is still held
  tolvex::testing::write_file(release, "");
  EXPECT_EQ(client->answer(push), (json{{"id", push}, {"result", {{"ok", true}}}}));
  EXPECT_EQ(twins.seed.must_git({"--git-dir", (twins.side("daemon") / "w1-origin.git").string(), "rev-parse", "main"}),
            twins.seed.must_git({"-C", w1.string(), "rev-parse", "HEAD"}));
}

}  // namespace
}  // namespace tolvex::daemon
