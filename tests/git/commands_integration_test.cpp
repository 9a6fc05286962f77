// The git commands the way the page calls them: a registered workspace, real
// repositories with local bare remotes, and a recording daemon link for
// remote mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/deadline.h"
#include "core/unicode.h"
#include "git/commands.h"
#include "git/mod.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::GitRepo;
using testing::json_of;
using testing::json_text;

// A bare repository to push to and pull from.
struct BareRemote {
  // Filled by `git init --bare` in the constructor body, so the directory exists before git is
  // told to use it. Member order also matters at the end: members are destroyed in reverse, so
  // `helper` goes before the directory.
  testing::TempDir dir{"tolvex-bare"};
  GitRepo helper;  // runs git for the bare repository
  // `-b main` fixes the initial branch name, so the tests don't depend on the `init.defaultBranch`
  // setting of the machine.
  BareRemote() { helper.must_git({"init", "-q", "--bare", "-b", "main", dir.path().string()}); }
  std::string path() const { return dir.path().string(); }
  // Gives the object id a ref holds in the bare repository, or an empty string when it can't be
  // resolved: `--verify -q` makes a missing ref a quiet failure. The trailing newline is cut so
  // that the result compares equal to the ids taken from the working repositories.
  std::string rev(const std::string& ref) const {
    auto out = helper.git({"--git-dir", path(), "rev-parse", "--verify", "-q", ref});
    if (!out) return "";
    std::string text = *out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Installs a server-side hook, replacing one of the same name. The execute permission is needed
  // because git skips a hook file that isn't executable, and a push would then go through as if
  // there were no hook.
  void hook(const std::string& name, const std::string& body) const {
    auto file = dir.path() / "hooks" / name;
    testing::write_file(file, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
};

// `repo` has one pushed commit, "base", and tracks `origin/main`, so a test starts with nothing
// ahead or behind. `program` is declared last and so is destroyed first, while the home and the
// repositories it works on still exist.
struct Workspace {
  testing::TempHome home;
  GitRepo repo;
  BareRemote origin;
  std::unique_ptr<testing::ProgramDispatcher> program;

  // `adjust` is handed to the dispatcher when it is built, which is how a test switches on remote
  // mode. The repositories are set up first with plain git, so this setup doesn't go through the
  // commands under test.
  explicit Workspace(const std::function<void(testing::ProgramDispatcher::Wiring&)>& adjust = {}) {
    repo.write("a.txt", "one\n");
    repo.commit_all("base");
    repo.must_git({"remote", "add", "origin", origin.path()});
    repo.must_git({"push", "-q", "-u", "origin", "main"});
    program = std::make_unique<testing::ProgramDispatcher>(home, adjust);
    add_workspace("w1", repo.path().string());
  }
  // Writes the entry straight into the shared state without running a command. The id doubles as
  // the name, and an id already present is overwritten.
  void add_workspace(const std::string& id, const std::string& path) {
    types::WorkspaceEntry entry;
    entry.id = id;
    entry.name = id;
    entry.path = path;
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map[id] = entry; });
  }
  // Fills in "w1" only when the caller gave no `workspaceId`, so a test can still name another
  // workspace ("w2") or an unknown one ("nope", "ghost").
  command_registry::CommandAnswer call(const std::string& command, json args = json::object()) {
    if (!args.contains("workspaceId")) args["workspaceId"] = "w1";
    return program->call(command, args);
  }
  // Expects success and returns the answer's JSON text, so a command with nothing to report yields
  // the four characters `null`. A failure is recorded but doesn't stop the test; the caller then
  // gets an empty string. The streamed `answer.error()` is evaluated only when the expectation
  // fails, that is, when there is an error to read.
  std::string ok(const std::string& command, json args = json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? answer->text() : "";
  }
  // The mirror of `ok`: an unexpected success is recorded as a failure and gives an empty string,
  // so a following comparison with an error text fails as well.
  std::string error(const std::string& command, json args = json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? "" : std::string(answer.error());
  }
};

// The steps build on one another: the edit is staged, committed, previewed and pushed, and the
// reads that follow look at the commit this produced. Reordering them changes the expected counts.
TEST(GitCommands, EditStageCommitPreviewPushAndRead) {
  Workspace ws;
  ws.repo.write("a.txt", "one\ntwo\n");
  auto status = json_of(ws.ok("get_git_status"));
  EXPECT_EQ(json_text(status["unstagedFiles"]), R"([{"additions":1,"deletions":0,"path":"a.txt","status":"M"}])");
  EXPECT_NE(ws.ok("get_git_diffs").find("+two"), std::string::npos);
  // The search runs on the raw JSON text, where a line break is the two characters backslash and
  // n. The match needs the unchanged line " one" directly before the added "+two", so it also
  // shows that context lines are kept.
  EXPECT_NE(ws.ok("get_git_file_full_diff", {{"path", "a.txt"}}).find(" one\\n+two"), std::string::npos);
  EXPECT_EQ(ws.ok("stage_git_file", {{"path", " a.txt "}}), "null");
  EXPECT_EQ(json_text(json_of(ws.ok("get_git_status"))["stagedFiles"]),
            R"([{"additions":1,"deletions":0,"path":"a.txt","status":"M"}])");
  EXPECT_EQ(ws.ok("commit_git", {{"message", "second\n\nbody"}}), "null");
  auto log = json_of(ws.ok("get_git_log"));
  // `origin/main` still stands at "base", so exactly the new commit is ahead. The preview below
  // must list that same single commit, and its sha is what the remote must hold after the push.
  EXPECT_EQ(log["ahead"], 1);
  EXPECT_EQ(log["upstream"], "origin/main");
  auto preview = json_of(ws.ok("get_git_push_preview", {{"remote", "origin"}, {"branch", "main"}}));
  ASSERT_EQ(preview["commits"].size(), 1u);
  auto sha = preview["commits"][0]["sha"].get<std::string>();
  EXPECT_EQ(ws.ok("push_git"), "null");
  EXPECT_EQ(ws.origin.rev("main"), sha);
  auto page = json_of(ws.ok("get_git_commit_history", {{"limit", 1}}));
  EXPECT_TRUE(page["hasMore"].get<bool>());
  // There are two commits and the page size is 1, so the first page reports more to come and
  // offset 1 lands on "base". Passing back the first page's `snapshotId` ties both pages to one
  // listing.
  auto next = json_of(ws.ok("get_git_commit_history", {{"limit", 1}, {"offset", 1}, {"snapshotId", page["snapshotId"]}}));
  EXPECT_EQ(next["commits"][0]["summary"], "base");
  auto details = json_of(ws.ok("get_git_commit_details", {{"commitHash", sha}}));
  EXPECT_EQ(details["message"], "second\n\nbody\n");
  EXPECT_EQ(json_of(ws.ok("get_git_commit_diff", {{"sha", sha}})).size(), 1u);
  EXPECT_EQ(ws.ok("resolve_git_commit_ref", {{"target", "HEAD"}}), "\"" + sha + "\"");
  EXPECT_EQ(ws.ok("get_git_remote"), "\"" + ws.origin.path() + "\"");
  EXPECT_EQ(ws.error("get_git_status", {{"workspaceId", "nope"}}), "workspace not found");

  // The commit-message diff is no command: the Codex commands call it.
  ws.repo.write("a.txt", "one\ntwo\nthree\n");
  const auto& map = ws.program->state->workspaces;
  EXPECT_EQ(commands::get_workspace_diff_for_commit_scope(map, "nope", std::nullopt).error(), "workspace not found");
  // An empty list of paths is a scope that selects nothing and succeeds with an empty text, while
  // `nullopt` means no restriction and yields the diff. The fallback "x" keeps an error from
  // passing as the empty answer.
  EXPECT_EQ(commands::get_workspace_diff_for_commit_scope(map, "w1", std::vector<std::string>{}).value_or("x"), "");
  EXPECT_NE(commands::get_workspace_diff_for_commit_scope(map, "w1", std::nullopt).value_or("").find("=== a.txt ===\n"),
            std::string::npos);
}

// `other` plays a second user of the same remote. It starts from the shared "base" commit, so its
// "theirs" commit can be taken over by a fast-forward.
TEST(GitCommands, PullFetchPushAndSyncMoveWhatTheRemoteHolds) {
  Workspace ws;
  GitRepo other;
  other.must_git({"remote", "add", "origin", ws.origin.path()});
  other.must_git({"fetch", "-q", "origin"});
  other.must_git({"checkout", "-q", "-b", "main", "origin/main"});
  other.write("b.txt", "b\n");
  auto theirs = other.commit_all("theirs");
  // `dev` is a branch the workspace has never seen, so `origin/dev` can only appear there through
  // the fetch below.
  other.must_git({"push", "-q", "origin", "main", "main:dev"});

  EXPECT_EQ(ws.ok("git_fetch", {{"remote", " origin "}}), "null");
  EXPECT_EQ(ws.repo.must_git({"rev-parse", "origin/dev"}), theirs);
  EXPECT_EQ(ws.error("pull_git", {{"strategy", "--ff"}}), "Unsupported pull strategy option.");
  EXPECT_NE(ws.error("push_git", {{"runHooks", "no"}}).find("runHooks"), std::string::npos);
  // The full ref name `refs/heads/main` is accepted for the branch, and the strategy is trimmed
  // before it is checked. `--ff-only` passes where `--ff` was refused, and HEAD ends exactly on
  // "theirs" with no merge commit.
  EXPECT_EQ(ws.ok("pull_git", {{"branch", "refs/heads/main"}, {"strategy", " --ff-only "}}), "null");
  EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), theirs);

  // A branch started from a local HEAD gets no upstream by default, which is the state the next
  // two pushes need.
  ws.repo.must_git({"checkout", "-q", "-b", "feature"});
  auto mine = ws.repo.commit_all("mine");
  EXPECT_EQ(ws.ok("push_git", {{"branch", "release"}}), "null");  // no upstream: origin HEAD:release
  EXPECT_EQ(ws.origin.rev("release"), mine);
  EXPECT_EQ(ws.ok("git_push"), "null");  // no upstream: its own name on origin
  EXPECT_EQ(ws.origin.rev("feature"), mine);

  // The upstream's name now differs from the local branch: `feature` tracks `origin/main`. A sync
  // that pushed under the local name would move `feature` on the remote and leave `main` behind.
  ws.repo.must_git({"branch", "-q", "--set-upstream-to", "origin/main"});
  auto synced = ws.repo.commit_all("sync me");
  EXPECT_EQ(ws.ok("sync_git"), "null");  // pull, then push to the upstream's own branch
  EXPECT_EQ(ws.origin.rev("main"), synced);
}

TEST(GitCommands, ReviewPushCarriesTopicReviewersAndCopies) {
  Workspace ws;
  auto log = (ws.origin.dir.path() / "refs.log").string();
  // The hook reads one "old new ref" line per pushed ref, logs the ref names, then exits 1 so that
  // the remote declines the push. The test can thus see the exact ref asked for although no ref is
  // created. What the hook prints comes back to the pushing side prefixed with "remote: ".
  ws.origin.hook("pre-receive", "while read old new ref; do echo \"$ref\" >> '" + log + "'; done\necho held for review\nexit 1");
  auto err = ws.error("push_git", {{"pushToGerrit", true}, {"topic", " fix-1 "}, {"reviewers", "rev-a, rev-b,"},
                                   {"cc", "watcher-c"}});
  EXPECT_NE(err.find("remote: held for review"), std::string::npos) << err;
  // The branch is taken from the checked-out `main`. The topic is trimmed, and the reviewers are
  // split at commas into one `r=` each: "rev-a, rev-b," gives two, with the blanks and the empty
  // last piece dropped.
  EXPECT_EQ(testing::read_file(log), "refs/for/main%topic=fix-1,r=rev-a,r=rev-b,cc=watcher-c\n");
  // With HEAD detached there is no current branch to take the name from, and none is given in the
  // call.
  ws.repo.must_git({"checkout", "-q", "--detach"});
  EXPECT_EQ(ws.error("push_git", {{"pushToGerrit", true}}), "Branch is required for Gerrit push.");
}

TEST(GitCommands, OptionLikeValuesAreRefusedBeforeAnyRun) {
  Workspace ws;
  auto marker = ws.home.root() / "marker";
  // Were git to read this as an option, it would run `touch` on the marker path. The marker's
  // absence at the end therefore shows that no command took it that way, beyond what the error
  // texts say.
  const std::string evil = "--upload-pack=touch " + marker.string();
  struct Refusal {
    std::string command;
    json args;
    std::string error;
  };
  for (const auto& c : std::vector<Refusal>{
           {"git_fetch", {{"remote", evil}}, "Invalid remote name: " + evil},
           {"pull_git", {{"remote", evil}}, "Invalid remote name: " + evil},
           {"pull_git", {{"branch", "-x"}}, "Invalid branch name: -x"},
           {"push_git", {{"remote", evil}}, "Invalid remote name: " + evil},
           {"push_git", {{"branch", "--delete"}}, "Invalid branch name: --delete"},
           {"reset_git_commit", {{"commitHash", "--hard"}, {"mode", "soft"}}, "Invalid commit reference: --hard"},
           {"revert_commit", {{"commitHash", "-n"}}, "Invalid commit reference: -n"},
           {"cherry_pick_commit", {{"commitHash", "-n"}}, "Invalid commit reference: -n"},
       }) {
    EXPECT_EQ(ws.error(c.command, c.args), c.error) << c.command;
  }
  // A remote name after the marker of options' end is only a name to git.
  auto fetched = ws.error("git_fetch", {{"remote", "origin --upload-pack=x"}});
  // "origin --upload-pack=x" doesn't begin with a dash, so it passes the check on names and
  // reaches git, which fails because there is no such remote. Its wording is git's own, so only a
  // non-empty error is expected.
  EXPECT_FALSE(fetched.empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A NUL would cut a name where libgit2 or a system call reads it ("keepme\0x"
// as keepme): every git argument holding one is refused with one error
// before anything runs, whichever road (libgit2 or the git program) the
// command takes, and in remote mode nothing is forwarded.
TEST(GitCommands, ANulInAnyGitArgumentIsRefusedBeforeAnythingRuns) {
  // Declared before the workspaces because the remote callback writes to it by reference and it
  // must outlive them.
  std::vector<std::string> forwarded;
  Workspace ws;
  // `keepme` exists and holds a commit of its own, so a name cut at the NUL would resolve and the
  // command would do real work. The uncommitted edit to a.txt is there to be lost if a hard reset
  // or a file revert ran.
  ws.repo.must_git({"checkout", "-q", "-b", "keepme"});
  ws.repo.write("k.txt", "kept\n");
  ws.repo.commit_all("on keepme");
  ws.repo.must_git({"checkout", "-q", "main"});
  ws.repo.write("a.txt", "edited\n");
  const std::string sha = ws.repo.must_git({"rev-parse", "keepme"});
  // Builds the NUL with a count because appending the literal "\0" as a C string would add
  // nothing. cut("keepme") is 8 bytes long: the six letters, the NUL and "x".
  auto cut = [](std::string text) { return text + std::string(1, '\0') + "x"; };
  struct Refusal {
    std::string command;
    json args;
    std::string error;
  };
  const std::string keepme = cut("keepme");
  const std::vector<Refusal> cases = {
      // libgit2
      {"create_git_branch_from_branch", {{"name", "made-from-cut"}, {"sourceBranch", keepme}},
       "Invalid branch name: " + keepme},
      {"create_git_branch_from_branch", {{"name", cut("made")}, {"sourceBranch", "keepme"}},
       "Invalid branch name: " + cut("made")},
      {"create_git_branch", {{"name", cut("made")}}, "Invalid branch name: " + cut("made")},
      {"create_git_branch_from_commit", {{"name", "made"}, {"commitHash", cut(sha)}},
       "Invalid commit reference: " + cut(sha)},
      {"checkout_git_branch", {{"name", keepme}}, "Invalid branch name: " + keepme},
      {"get_git_branch_compare_commits", {{"targetBranch", keepme}, {"currentBranch", "main"}},
       "Invalid branch name: " + keepme},
      {"get_git_branch_compare_commits", {{"targetBranch", "main"}, {"currentBranch", keepme}},
       "Invalid branch name: " + keepme},
      {"get_git_commit_history", {{"branch", keepme}}, "Invalid branch name: " + keepme},
      {"get_git_commit_details", {{"commitHash", cut(sha)}}, "Invalid commit reference: " + cut(sha)},
      {"get_git_commit_diff", {{"sha", sha}, {"path", cut("k.txt")}}, "Invalid path: " + cut("k.txt")},
      {"resolve_git_commit_ref", {{"target", keepme}}, "Invalid commit reference: " + keepme},
      {"get_git_push_preview", {{"remote", cut("origin")}, {"branch", "main"}}, "Invalid remote name: " + cut("origin")},
      {"get_git_file_full_diff", {{"path", cut("a.txt")}}, "Invalid path: " + cut("a.txt")},
      {"update_git_branch", {{"branchName", keepme}}, "Invalid branch name: " + keepme},
      // the git program
      {"stage_git_file", {{"path", cut("a.txt")}}, "Invalid path: " + cut("a.txt")},
      {"revert_git_file", {{"path", cut("a.txt")}}, "Invalid path: " + cut("a.txt")},
      {"commit_git", {{"message", cut("message")}}, "Invalid commit message: " + cut("message")},
      {"reset_git_commit", {{"commitHash", cut(sha)}, {"mode", "hard"}}, "Invalid commit reference: " + cut(sha)},
      {"cherry_pick_commit", {{"commitHash", cut(sha)}}, "Invalid commit reference: " + cut(sha)},
      {"git_fetch", {{"remote", cut("origin")}}, "Invalid remote name: " + cut("origin")},
      {"pull_git", {{"remote", "origin"}, {"branch", keepme}}, "Invalid branch name: " + keepme},
      {"push_git", {{"remote", "origin"}, {"branch", keepme}}, "Invalid branch name: " + keepme},
      {"delete_git_branch", {{"name", keepme}, {"force", true}}, "Invalid branch name: " + keepme},
      {"rename_git_branch", {{"oldName", keepme}, {"newName", "renamed"}}, "Invalid branch name: " + keepme},
      {"merge_git_branch", {{"name", keepme}}, "Invalid branch name: " + keepme},
      {"rebase_git_branch", {{"ontoBranch", keepme}}, "Invalid branch name: " + keepme},
      {"get_git_branch_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", keepme}},
       "Invalid branch name: " + keepme},
      {"get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", cut("a.txt")}},
       "Invalid path: " + cut("a.txt")},
  };
  // Names and object ids are taken together, so a created, deleted, renamed or moved ref would
  // change the text.
  auto refs = [&] { return ws.repo.must_git({"for-each-ref", "--format=%(refname) %(objectname)"}); };
  const std::string refs_before = refs(), head_before = ws.repo.must_git({"symbolic-ref", "HEAD"});
  const std::string status_before = ws.repo.must_git({"status", "--porcelain"});
  const std::string origin_before = ws.origin.rev("main");
  for (const auto& c : cases) EXPECT_EQ(ws.error(c.command, c.args), c.error) << c.command << " " << json_text(c.args);
  EXPECT_EQ(refs(), refs_before) << "no branch or ref changed";
  EXPECT_EQ(ws.repo.must_git({"symbolic-ref", "HEAD"}), head_before) << "nothing was checked out";
  EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), status_before);
  EXPECT_EQ(testing::read_file(ws.repo.path() / "a.txt"), "edited\n");
  EXPECT_EQ(ws.origin.rev("main"), origin_before);

  // In remote mode the same refusal comes first: nothing reaches the daemon.
  Workspace remote([&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json&) -> Result<json> {
      forwarded.emplace_back(method);
      return json(nullptr);
    };
  });
  for (const auto& c : cases) EXPECT_EQ(remote.error(c.command, c.args), c.error) << "remote " << c.command;
  // `front()` in the message is evaluated only when the expectation fails, hence never on an empty
  // vector.
  EXPECT_TRUE(forwarded.empty()) << forwarded.front();
}

TEST(GitCommands, WorkingTreeChanges) {
  Workspace ws;
  ws.repo.write("a.txt", "changed\n");
  ws.repo.write("untracked.txt", "u\n");
  EXPECT_EQ(ws.ok("revert_git_file", {{"path", "untracked.txt"}}), "null");
  EXPECT_FALSE(std::filesystem::exists(ws.repo.path() / "untracked.txt"));
  // A tracked file whose restore fails keeps restore's error (no silent clean).
  testing::write_file(ws.repo.path() / ".git" / "index.lock", "");
  // Git takes the index by creating `index.lock`, so a file already there makes the restore fail.
  // The edit must survive this, since a fallback that treats the path as untracked would be wrong
  // here.
  auto locked = ws.error("revert_git_file", {{"path", "a.txt"}});
  EXPECT_NE(locked.find("index.lock"), std::string::npos) << locked;
  std::filesystem::remove(ws.repo.path() / ".git" / "index.lock");
  // A blank path names no file: refused, as staging one is.
  EXPECT_EQ(ws.error("revert_git_file", {{"path", "  "}}), "Path cannot be empty.");
  EXPECT_EQ(ws.ok("revert_git_file", {{"path", "a.txt"}}), "null");
  EXPECT_EQ(testing::read_file(ws.repo.path() / "a.txt"), "one\n");

  // A rename detected in the working tree is staged as a pair.
  ws.repo.write("a.txt", "");
  std::filesystem::remove(ws.repo.path() / "a.txt");
  ws.repo.write("b.txt", "one\n");
  // b.txt has the content a.txt had in HEAD, so git sees a rename. Staging only b.txt must also
  // stage the removal of a.txt; otherwise the status would show an added file and an unstaged
  // deletion. Unstaging by the old name has to undo both halves as well.
  EXPECT_EQ(ws.ok("stage_git_file", {{"path", "b.txt"}}), "null");
  EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), "R  a.txt -> b.txt");
  EXPECT_EQ(ws.ok("unstage_git_file", {{"path", "a.txt"}}), "null");
  EXPECT_EQ(ws.repo.must_git({"diff", "--cached", "--name-only"}), "");

  ws.repo.write("c/d.txt", "d\n");
  EXPECT_EQ(ws.ok("stage_git_all"), "null");
  // At this point the index holds the rename and the new c/d.txt. The empty status afterwards
  // means that staged additions are removed from disk too, not merely unstaged into untracked
  // files.
  EXPECT_EQ(ws.ok("revert_git_all"), "null");
  EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), "");
  EXPECT_NE(ws.error("commit_git", {{"message", "nothing"}}).find("nothing to commit"), std::string::npos);
}

// git's output past the cap (64 MiB) is cut; a cut diff is never answered as
// the whole of one.
TEST(GitCommands, DiffsPastTheOutputCapAreAnError) {
  Workspace ws;
  ws.repo.write("big.txt", "small\n");
  ws.repo.commit_all("small big.txt");
  std::string big;
  // With its newline each line is 100 bytes, so the loop stops at 734,004 lines, just past 70 MiB.
  // That exceeds the 64 MiB cap whatever the diff adds in headers and prefixes.
  const std::string line(99, 'x');
  while (big.size() < 70u * 1024 * 1024) big += line + "\n";
  ws.repo.write("big.txt", big);
  big.clear();
  const std::string cut = "The diff is larger than 64 MiB and was cut; no part of it is answered.";
  EXPECT_EQ(ws.error("get_git_file_full_diff", {{"path", "big.txt"}}), cut);
  ws.repo.must_git({"checkout", "-q", "-b", "big"});
  ws.repo.commit_all("big big.txt");
  // The lists name the file (their output is small); its diff is the error.
  EXPECT_NE(ws.ok("get_git_branch_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", "big"}}).find("big.txt"),
            std::string::npos);
  EXPECT_EQ(ws.error("get_git_branch_file_diff_between_branches",
                     {{"fromBranch", "main"}, {"toBranch", "big"}, {"path", "big.txt"}}),
            cut);
  EXPECT_EQ(ws.error("get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", "big.txt"}}), cut);
}

TEST(GitCommands, ResetRevertAndCherryPick) {
  Workspace ws;
  auto base = ws.repo.must_git({"rev-parse", "HEAD"});
  ws.repo.write("a.txt", "two\n");
  auto second = ws.repo.commit_all("second");
  struct ResetCase {
    std::string mode;
    std::string status;  // porcelain after the reset
  };
  // Both commits differ only in a.txt, so the porcelain code tells the modes apart: soft leaves
  // the change staged ("M "), mixed leaves it unstaged (" M"), hard and keep leave a clean tree.
  // The mode is trimmed and its case ignored, and an empty mode acts as mixed.
  for (const auto& c : std::vector<ResetCase>{{" SOFT ", "M  a.txt"}, {"Mixed", " M a.txt"}, {"", " M a.txt"},
                                              {"hard", ""}, {"keep", ""}}) {
    ws.repo.must_git({"reset", "-q", "--hard", second});
    EXPECT_EQ(ws.ok("reset_git_commit", {{"commitHash", " " + base + " "}, {"mode", c.mode}}), "null") << c.mode;
    EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), base) << c.mode;
    EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), c.status) << c.mode;
  }
  EXPECT_EQ(ws.error("reset_git_commit", {{"commitHash", " "}, {"mode", "hard"}}), "commit hash is required");
  // A mode it does not know resets nothing (it once ran a mixed reset).
  ws.repo.must_git({"reset", "-q", "--hard", second});
  // The uncommitted edit makes a wrongly run reset visible: HEAD must stay on "second" and the
  // file must stay modified but unstaged. "merge" is a mode git itself knows, yet the command
  // refuses it.
  ws.repo.write("a.txt", "edited\n");
  for (std::string mode : {"--upload-pack=touch x", "-x", "merge", " --hard "}) {
    EXPECT_EQ(ws.error("reset_git_commit", {{"commitHash", base}, {"mode", mode}}),
              "Invalid reset mode: " + std::string(unicode::trim(mode)));
    EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), second) << mode;
    EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), " M a.txt") << mode;
  }

  ws.repo.must_git({"reset", "-q", "--hard", second});
  EXPECT_EQ(ws.ok("revert_commit", {{"commitHash", second}}), "null");
  EXPECT_EQ(testing::read_file(ws.repo.path() / "a.txt"), "one\n");
  // A conflicting cherry-pick is left as git leaves it.
  ws.repo.write("a.txt", "three\n");
  ws.repo.commit_all("third");
  // The picked commit changes "one" to "two", but the file now says "three", so git stops on a
  // conflict. `CHERRY_PICK_HEAD` exists while a pick is unfinished, which shows that the command
  // didn't abort it.
  EXPECT_FALSE(ws.error("cherry_pick_commit", {{"commitHash", second}}).empty());
  EXPECT_TRUE(std::filesystem::exists(ws.repo.path() / ".git" / "CHERRY_PICK_HEAD"));
}

TEST(GitCommands, RemoteModeForwardsKeysAsReceivedAndDoesNothingLocally) {
  // Guards `calls` and `next_answer`, which the remote callback and the test body both use.
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> calls;
  json next_answer;
  Workspace ws([&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      std::lock_guard lock(mutex);
      calls.emplace_back(std::string(method), params);
      return next_answer;
    };
  });
  struct ForwardCase {
    std::string command;
    json args;
    std::string sent;    // the params the daemon received
    json answer;         // what the daemon answers
    std::string result;  // what the page gets ("!" + error text for an error)
  };
  // No local workspace is called "ghost", so a command that looked it up here would fail with
  // "workspace not found". The rows show what is sent: absent optional arguments go as null,
  // blanks stay untrimmed, and `git_push` drops the `remote` it doesn't take. They also show how
  // answers are treated: push ignores the content, diffs gain default fields, details must have
  // theirs, and status passes through unchanged.
  for (const auto& c : std::vector<ForwardCase>{
           {"push_git", {{"workspaceId", "ghost"}, {"remote", " origin "}},
            R"({"branch":null,"cc":null,"forceWithLease":null,"pushTags":null,"pushToGerrit":null,)"
            R"("remote":" origin ","reviewers":null,"runHooks":null,"topic":null,"workspaceId":"ghost"})",
            json{{"ignored", true}}, "null"},
           {"git_push", {{"workspaceId", "ghost"}, {"remote", "x"}}, R"({"workspaceId":"ghost"})", nullptr, "null"},
           {"commit_git", {{"workspaceId", "ghost"}, {"message", "  m  "}}, R"({"message":"  m  ","workspaceId":"ghost"})",
            nullptr, "null"},
           {"get_git_diffs", {{"workspaceId", "ghost"}}, R"({"workspaceId":"ghost"})",
            json::array({json{{"path", "p"}, {"diff", "d"}}}),
            R"([{"path":"p","diff":"d","isBinary":false,"isImage":false,"oldImageData":null,"newImageData":null,)"
            R"("oldImageMime":null,"newImageMime":null}])"},
           {"get_git_diffs", {{"workspaceId", "ghost"}}, R"({"workspaceId":"ghost"})", json{{"path", "p"}},
            "!invalid type: map, expected a sequence"},
           {"get_git_remote", {{"workspaceId", "ghost"}}, R"({"workspaceId":"ghost"})", 5,
            "!invalid type: integer `5`, expected a string"},
           {"get_git_status", {{"workspaceId", "ghost"}}, R"({"workspaceId":"ghost"})", json{{"any", 1}}, R"({"any":1})"},
           {"get_git_commit_details", {{"workspaceId", "ghost"}, {"commitHash", " abc "}},
            R"({"commitHash":" abc ","maxDiffLines":null,"workspaceId":"ghost"})", json{{"sha", "s"}},
            "!missing field `summary`"},
       }) {
    {
      // The lock is held only in this block. The callback takes the same mutex during the call
      // below, so holding it longer would deadlock.
      std::lock_guard lock(mutex);
      calls.clear();
      next_answer = c.answer;
    }
    auto answer = ws.call(c.command, c.args);
    if (c.result.starts_with("!")) {
      ASSERT_FALSE(answer) << c.command;
      EXPECT_EQ(answer.error(), c.result.substr(1)) << c.command;
    } else {
      ASSERT_TRUE(answer) << c.command << ": " << answer.error();
      EXPECT_EQ(answer->text(), c.result) << c.command;
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 1u) << c.command;
    EXPECT_EQ(calls[0].first, c.command);
    EXPECT_EQ(json_text(calls[0].second), c.sent) << c.command;
  }
  // Both stood at "base" after the setup, so a local commit that wasn't pushed would have
  // separated them.
  EXPECT_EQ(ws.origin.rev("main"), ws.repo.must_git({"rev-parse", "HEAD"}));
}

// A pre-receive hook that says when it has started and then holds the push
// until the test releases it.
std::string held_hook(const std::filesystem::path& started, const std::filesystem::path& release) {
  // `$$` is the hook shell's own process id, so the start signal doubles as the pid file that
  // `process_gone` reads. The final `exit 0` accepts the push once the release file appears.
  return "echo $$ > '" + started.string() + "'\nwhile [ ! -e '" + release.string() +
         "' ]; do sleep 0.05; done\nexit 0";
}

// A process counts as gone when its `/proc` entry can't be opened or read, or when its state is Z:
// killed, but not yet collected by its parent. The state follows the name's closing parenthesis in
// the stat line, as in "42 (sh) Z 1", hence the search for ") Z ".
bool process_gone(const std::filesystem::path& pid_file) {
  auto pid = testing::read_file(pid_file);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  std::string state;
  std::ifstream stat("/proc/" + pid + "/stat");
  return !stat || !std::getline(stat, state) || state.find(") Z ") != std::string::npos;
}

TEST(GitCommands, APushHeldByItsRemoteDelaysNoOtherWorkspace) {
  Workspace ws;
  GitRepo second;
  second.write("x.txt", "x\n");
  ws.add_workspace("w2", second.path().string());
  auto started = ws.home.root() / "started";
  auto release = ws.home.root() / "release";
  ws.origin.hook("pre-receive", held_hook(started, release));
  auto pushed = ws.repo.commit_all("held");
  std::thread push([&] { EXPECT_EQ(ws.ok("push_git"), "null"); });
  // Waiting for the hook's file ensures the push is really blocked on the remote before the other
  // workspace is asked. Without it, the status could be answered before the push had begun.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(started); }));
  auto status = json_of(ws.ok("get_git_status", {{"workspaceId", "w2"}}));
  EXPECT_EQ(status["unstagedFiles"].size(), 1u);
  // The release file is written only on the next line, so the status of "w2" was answered while
  // the push was still waiting.
  EXPECT_TRUE(std::filesystem::exists(started) && !std::filesystem::exists(release));  // still held
  testing::write_file(release, "");
  push.join();
  EXPECT_EQ(ws.origin.rev("main"), pushed);
}

TEST(GitCommands, ATimedOutPushIsKilledWithItsRemoteSide) {
  Workspace ws;
  auto started = ws.home.root() / "started";
  auto release = ws.home.root() / "release";
  ws.origin.hook("pre-receive", held_hook(started, release));
  auto before = ws.origin.rev("main");
  ws.repo.commit_all("never lands");
  // Set only after the commit and the hook are in place. The message counts whole seconds, so 500
  // ms reads as "0s".
  core::ScopedTimeoutOverride quick("git.command", std::chrono::milliseconds(500));
  auto err = ws.error("git_push");
  EXPECT_TRUE(err.starts_with("Git command timed out after 0s: git push")) << err;
  // Under a limit this short the push may be killed before the hook has started. Then there is no
  // pid to look for, and only the unchanged branch is checked.
  if (std::filesystem::exists(started)) {
    EXPECT_TRUE(testing::eventually([&] { return process_gone(started); }));
  }
  // Lets a hook that outlived the push finish and accept it, so that `main` would move if the
  // remote side had been left running.
  testing::write_file(release, "");
  EXPECT_EQ(ws.origin.rev("main"), before);
}

TEST(GitRunner, FailureTextsAndTimeOut) {
  testing::TempHome home;
  testing::TempDir dir;
  // The runner acts in a folder's own repository only.
  std::filesystem::create_directory(dir.path() / ".git");
  testing::FakeBin bin;
  struct RunnerCase {
    std::string script;
    std::string error;  // empty: success
  };
  // An error is the trimmed output, here from stdout when stderr is empty, or a fixed text when
  // both are blank. Byte 0xFF isn't valid UTF-8 and becomes U+FFFD. Output on stderr with exit 0
  // is still a success, and death by a signal is a failure. In the session row, field 6 of the
  // stat line is the session id, which equals the pid only for a session leader; `read` fails at
  // end of input, so that script reaches `exit 0`.
  for (const auto& c : std::vector<RunnerCase>{
           {"echo '  only stdout  '; exit 1", "only stdout"},
           {"echo '   '; echo ' ' >&2; exit 3", "Git command failed."},
           {"printf 'bad \\377 byte' >&2; exit 1", "bad \xEF\xBF\xBD byte"},
           {"echo warning >&2; exit 0", ""},
           // A session of its own, and nothing to read on stdin.
           {"set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ] || { echo shared session; exit 1; }; "
            "read -r line && { echo read stdin; exit 1; }; exit 0",
            ""},
           {"kill -9 $$", "Git command failed."},
       }) {
    bin.add("git", c.script);
    auto got = run_git_command(dir.path().string(), {"status"});
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.script << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.script;
      EXPECT_EQ(got.error(), c.error) << c.script;
    }
  }
  auto pid_file = dir.path() / "pid";
  // `exec` replaces the shell with `sleep`, so the recorded pid is that of the process the timeout
  // has to kill.
  bin.add("git", "echo $$ > '" + pid_file.string() + "'; exec sleep 60");
  core::ScopedTimeoutOverride quick("git.command", std::chrono::milliseconds(300));
  auto timed_out = run_git_command(dir.path().string(), {"push", "my remote", "main"});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Git command timed out after 0s: git push my remote main. Check network/authentication and retry.");
  auto pid = testing::read_file(pid_file);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  // Checked once, without waiting: a killed but uncollected child would still have a `/proc`
  // entry, so the runner must have both killed and reaped it before returning.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << pid;
}

}  // namespace
}  // namespace tolvex::git
