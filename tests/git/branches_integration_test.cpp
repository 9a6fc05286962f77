// The branch panel's commands on real repositories with a local bare remote:
// listing, creation, checkout, rename, delete, merge and rebase.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/unicode.h"
#include "git/commands_branch.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::GitRepo;
using testing::json_of;
using testing::json_text;

// Fixture for the tests below: a repository with one commit on main, pushed to a bare origin on
// the local disk and registered as workspace "w1". Tests arrange and inspect history with repo
// directly, and send the commands under test through program, so an expectation compares the
// command's answer with what git itself says. Members are destroyed in reverse order, so program
// goes before the home it was built with.
struct BranchWorkspace {
  testing::TempHome home;
  GitRepo repo;
  testing::TempDir origin{"tolvex-origin"};
  // Held by pointer because it is built in the constructor body, once the repository has its
  // commit and its remote.
  std::unique_ptr<testing::ProgramDispatcher> program;

  // adjust is handed on to the dispatcher as it is; the remote mode test uses it to replace parts
  // of the wiring before the program exists. By default it is an empty function.
  explicit BranchWorkspace(const std::function<void(testing::ProgramDispatcher::Wiring&)>& adjust = {}) {
    repo.write("a.txt", "one\n");
    repo.commit_all("base");
    // The command runs in repo but names another folder, so git creates the bare repository there.
    // -b main makes its HEAD name main whatever default branch the machine's git is configured
    // with.
    repo.must_git({"init", "-q", "--bare", "-b", "main", origin.path().string()});
    repo.must_git({"remote", "add", "origin", origin.path().string()});
    // -u records origin/main as main's upstream and the push creates the remote-tracking branch,
    // so each test starts with main level with its upstream.
    repo.must_git({"push", "-q", "-u", "origin", "main"});
    program = std::make_unique<testing::ProgramDispatcher>(home, adjust);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "w1";
    entry.path = repo.path().string();
    // The key is the id that requests carry in workspaceId; call() fills in this same "w1".
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }
  command_registry::CommandAnswer call(const std::string& command, json args = json::object()) {
    // Only a missing id is filled in, so a test can name another workspace such as "plain", or an
    // unknown one such as "nope", and have it reach the command.
    if (!args.contains("workspaceId")) args["workspaceId"] = "w1";
    return program->call(command, args);
  }
  // Runs a command that must succeed and returns its answer as text. A failure is recorded with
  // the command's error but does not stop the test, and the caller gets an empty string.
  std::string ok(const std::string& command, json args = json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? answer->text() : "";
  }
  // The counterpart of ok() for commands that must fail. If the command succeeds after all, the
  // empty string returned also fails a comparison with an expected sentence or a check that the
  // error is not empty.
  std::string error(const std::string& command, json args = json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? "" : std::string(answer.error());
  }
  // The short name of the branch HEAD is attached to. With a detached HEAD, symbolic-ref finds no
  // name and exits with an error, so this is for tests that expect to be on a branch.
  std::string head() const { return repo.must_git({"symbolic-ref", "-q", "--short", "HEAD"}); }
  // The full refs/heads/ prefix keeps a tag or a remote-tracking branch of the same name from
  // counting as a local branch.
  bool has_branch(const std::string& name) const { return repo.git({"rev-parse", "--verify", "-q", "refs/heads/" + name}).has_value(); }
};

// feature gets one commit that is pushed and one that is not, which gives ahead 1 and behind 0.
// Zeta and gone stay at the base commit and are there for the sort order and the missing upstream.
TEST(GitBranches, ListingShowsTipsUpstreamsAndCountsInByteOrder) {
  BranchWorkspace ws;
  auto base = ws.repo.must_git({"rev-parse", "HEAD"});
  ws.repo.must_git({"checkout", "-q", "-b", "feature"});
  ws.repo.write("b.txt", "b\n");
  ws.repo.commit_all("on feature");
  ws.repo.must_git({"push", "-q", "-u", "origin", "feature"});
  ws.repo.write("c.txt", "c\n");
  auto tip = ws.repo.commit_all("ahead of origin");
  // An upper-case Z is a smaller byte than any lower-case letter, so Zeta must come before
  // feature; an order that ignores case would put it last.
  ws.repo.must_git({"branch", "Zeta", base});
  ws.repo.must_git({"branch", "gone", base});
  ws.repo.must_git({"config", "branch.gone.remote", "origin"});
  ws.repo.must_git({"config", "branch.gone.merge", "refs/heads/gone"});  // no such remote-tracking branch
  // Creates the symbolic reference refs/remotes/origin/HEAD, which the listing has to leave out of
  // the remote branches.
  ws.repo.must_git({"remote", "set-head", "origin", "main"});

  auto answer = json_of(ws.ok("list_git_branches"));
  EXPECT_EQ(answer["currentBranch"], "feature");
  EXPECT_EQ(answer["repositoryState"], "git_repository");
  EXPECT_FALSE(answer.contains("diagnostic"));
  std::vector<std::string> names;
  for (const auto& b : answer["localBranches"]) names.push_back(b["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "feature", "gone", "main"}));
  const auto& feature = answer["localBranches"][1];
  // Comparing the whole text pins the set of keys, their order and the nulls, which single lookups
  // would not. lastCommit is copied from the answer itself, so its value is not checked here.
  // remote is null for a local branch even when it has an upstream on origin.
  EXPECT_EQ(json_text(feature), R"({"ahead":1,"behind":0,"headSha":")" + tip +
                                    R"(","isCurrent":true,"isRemote":false,"lastCommit":)" +
                                    json_text(feature["lastCommit"]) +
                                    R"(,"name":"feature","remote":null,"upstream":"origin/feature"})");
  EXPECT_EQ(answer["localBranches"][2]["upstream"], nullptr);
  EXPECT_EQ(answer["localBranches"][3]["upstream"], "origin/main");
  std::vector<std::string> remotes;
  for (const auto& b : answer["remoteBranches"]) {
    remotes.push_back(b["name"]);
    EXPECT_EQ(b["remote"], "origin");
    EXPECT_TRUE(b["isRemote"].get<bool>());
  }
  EXPECT_EQ(remotes, (std::vector<std::string>{"origin/feature", "origin/main"}));  // no origin/HEAD
  // The four entries match the number of local branches; the two remote ones are not counted in.
  // This list spells the key last_commit, where localBranches has lastCommit.
  EXPECT_EQ(answer["branches"].size(), 4u);
  EXPECT_TRUE(answer["branches"][0].contains("last_commit"));

  // With HEAD on a commit instead of a branch there is no current branch to name, and the listing
  // still succeeds with null.
  ws.repo.must_git({"checkout", "-q", "--detach"});
  EXPECT_EQ(json_of(ws.ok("list_git_branches"))["currentBranch"], nullptr);
}

// Three cases that are easy to mix up: a folder that is no repository is a successful answer with
// a diagnostic, a repository without commits is an empty listing without one, and only an unknown
// workspace id is an error.
TEST(GitBranches, ListingOfAFolderWithoutRepositoryOrCommits) {
  BranchWorkspace ws;
  testing::TempDir plain{"tolvex-plain"};
  // Serves only to run git init on the other folder.
  GitRepo unborn_helper;
  testing::TempDir unborn{"tolvex-unborn"};
  unborn_helper.must_git({"init", "-q", unborn.path().string()});
  ws.program->state->workspaces.with([&](storage::WorkspaceMap& map) {
    // The copied entry still has the id "w1", while the diagnostic expected below says "plain":
    // the answer reports the key that was asked for, not the id stored in the entry.
    map["plain"] = map["w1"];
    map["plain"].path = plain.path().string();
    map["unborn"] = map["w1"];
    map["unborn"].path = unborn.path().string();
  });
  EXPECT_EQ(ws.ok("list_git_branches", {{"workspaceId", "plain"}}),
            R"({"branches":[],"currentBranch":null,"diagnostic":{"kind":"neutral_non_repository",)"
            R"("pathKind":"workspace_path","reason":"missing_git_marker","workspaceId":"plain"},)"
            R"("localBranches":[],"remoteBranches":[],"repositoryState":"not_git_repository"})");
  // HEAD names a branch here, but that branch has no commit yet, so currentBranch is null just as
  // for a plain folder. repositoryState and the absent diagnostic tell the two apart.
  EXPECT_EQ(ws.ok("list_git_branches", {{"workspaceId", "unborn"}}),
            R"({"branches":[],"currentBranch":null,"localBranches":[],"remoteBranches":[],)"
            R"("repositoryState":"git_repository"})");
  EXPECT_EQ(ws.error("list_git_branches", {{"workspaceId", "nope"}}), "workspace not found");
}

// The second commit is not pushed, so main is one ahead of origin/main and of the tag v1. The two
// ids, base and second, show which start point a new branch really got.
TEST(GitBranches, CreationChecksTheNameAndFindsTheStart) {
  BranchWorkspace ws;
  auto base = ws.repo.must_git({"rev-parse", "HEAD"});
  ws.repo.must_git({"tag", "v1"});
  ws.repo.write("a.txt", "two\n");
  auto second = ws.repo.commit_all("second");
  ws.repo.must_git({"fetch", "-q", "origin"});

  // A row that expects an error leaves `at` out, and it stays empty.
  struct Case {
    std::string command;
    json args;
    std::string error;  // empty: created and checked out at `at`
    std::string at;
  };
  // The rows share one repository, and each success moves HEAD, so their order matters. "at-head"
  // must be the first to succeed while HEAD is still at second, and "from-commit" must be the last
  // because the checks after the loop expect to be on it. Blank name with blank source reports the
  // name, so that is checked first; "--orphan" is refused as a name before git could read it as an
  // option.
  for (const auto& c : std::vector<Case>{
           {"create_git_branch", {{"name", "  "}}, "Branch name cannot be empty."},
           {"create_git_branch", {{"name", " a b "}}, "Invalid branch name: a b"},
           {"create_git_branch", {{"name", "a..b"}}, "Invalid branch name: a..b"},
           {"create_git_branch", {{"name", "a/"}}, "Invalid branch name: a/"},
           {"create_git_branch", {{"name", "-x"}}, "Invalid branch name: -x"},
           {"create_git_branch_from_branch", {{"name", " "}, {"sourceBranch", ""}}, "Branch name cannot be empty."},
           {"create_git_branch_from_branch", {{"name", "n"}, {"sourceBranch", " "}}, "Source branch cannot be empty."},
           {"create_git_branch_from_branch", {{"name", "n"}, {"sourceBranch", "nowhere"}}, "Source branch not found: nowhere"},
           {"create_git_branch_from_branch", {{"name", "n"}, {"sourceBranch", "--orphan"}}, "Invalid branch name: --orphan"},
           {"create_git_branch", {{"name", " at-head "}}, "", second},
           {"create_git_branch_from_branch", {{"name", "from-remote"}, {"sourceBranch", "origin/main"}}, "", base},
           {"create_git_branch_from_branch", {{"name", "from-tag"}, {"sourceBranch", "refs/tags/v1"}}, "", base},
           {"create_git_branch_from_commit", {{"name", "from-commit"}, {"commitHash", " " + second + " "}}, "", second},
       }) {
    auto answer = ws.call(c.command, c.args);
    if (!c.error.empty()) {
      // This has to stop the test on an unexpected success, since reading the error of an answer
      // that has none would not be valid.
      ASSERT_FALSE(answer) << c.command << " " << json_text(c.args);
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    // The branch is expected under its trimmed name: " at-head " in the arguments becomes
    // "at-head".
    auto name = std::string(unicode::trim(c.args["name"].get<std::string>()));
    EXPECT_EQ(ws.head(), name);
    EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), c.at) << name;
    EXPECT_EQ(ws.repo.must_git({"status", "--porcelain"}), "") << name;
  }
  // The branch from a remote-tracking branch gets no upstream.
  EXPECT_FALSE(ws.repo.git({"config", "branch.from-remote.merge"}).has_value());
  // An abbreviated id finds no commit; an existing name is refused; neither changes anything.
  EXPECT_NE(ws.error("create_git_branch_from_commit", {{"name", "short"}, {"commitHash", second.substr(0, 7)}}), "");
  EXPECT_FALSE(ws.has_branch("short"));
  EXPECT_NE(ws.error("create_git_branch", {{"name", "main"}}).find("already exists"), std::string::npos);
  // Still the branch from the last row of the table, so neither refused creation moved HEAD.
  EXPECT_EQ(ws.head(), "from-commit");

  // A local change the start would overwrite: the branch stays, HEAD does not move.
  ws.repo.write("a.txt", "mine\n");
  EXPECT_EQ(ws.error("create_git_branch_from_branch", {{"name", "clash"}, {"sourceBranch", "v1"}}),
            "Source branch not found: v1");  // a tag only as a full reference
  // HEAD's commit has "two" in a.txt, the tag has "one" and the working tree has "mine", so
  // switching would lose the local text. Creation and checkout are separate steps: the first has
  // succeeded by the time the second is refused, which is why clash exists afterwards.
  EXPECT_NE(ws.error("create_git_branch_from_branch", {{"name", "clash"}, {"sourceBranch", "refs/tags/v1"}})
                .find("conflict"),
            std::string::npos);
  EXPECT_TRUE(ws.has_branch("clash"));
  EXPECT_EQ(ws.head(), "from-commit");
  EXPECT_EQ(testing::read_file(ws.repo.path() / "a.txt"), "mine\n");
}

// feature/login is pushed and then deleted locally, so it can be reached only as
// origin/feature/login. The first half shows that a changed working tree blocks each kind of
// target, the second half what each target does once the tree is clean.
TEST(GitBranches, CheckoutGuardsTheWorkingTreeAndTracksRemoteBranches) {
  BranchWorkspace ws;
  ws.repo.must_git({"checkout", "-q", "-b", "feature/login"});
  ws.repo.write("b.txt", "b\n");
  ws.repo.commit_all("login");
  ws.repo.must_git({"push", "-q", "origin", "feature/login"});
  ws.repo.must_git({"checkout", "-q", "main"});
  // -D is needed because the commit is not in main and the push set no upstream, so -d would
  // refuse.
  ws.repo.must_git({"branch", "-D", "feature/login"});
  ws.repo.must_git({"branch", "side"});

  // Any change stops the switch before anything happens, even one git would
  // carry over, an untracked file, or a target that does not exist.
  const std::string dirty = "Working tree has uncommitted changes. Commit/stash/discard changes first.";
  // One way to make the working tree dirty. undo must bring it back to a clean state, or the next
  // round would pass because of the previous round's change.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
  };
  const std::vector<Change> changes = {
      {"unstaged", [&] { ws.repo.write("a.txt", "changed\n"); },
       [&] { ws.repo.must_git({"checkout", "-q", "--", "a.txt"}); }},
      {"staged",
       [&] {
         ws.repo.write("a.txt", "staged\n");
         // Staging moves the change into the index, so the undo has to be a hard reset; a checkout
         // of the file would restore it from the index and keep the staged text.
         ws.repo.must_git({"add", "a.txt"});
       },
       [&] { ws.repo.must_git({"reset", "-q", "--hard"}); }},
      {"untracked", [&] { ws.repo.write("notes/new.txt", "x\n"); },
       [&] { std::filesystem::remove_all(ws.repo.path() / "notes"); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    // "v9" does not exist, yet the answer is the sentence about changes and not "Branch not
    // found": the working tree is examined before the target is looked up.
    for (const char* target : {"side", "origin/feature/login", "v9"})
      EXPECT_EQ(ws.error("checkout_git_branch", {{"name", target}}), dirty) << target;
    EXPECT_EQ(ws.head(), "main");
    // login is the local name that checking out origin/feature/login would create, so its absence
    // shows the refusal came before any branch was made.
    EXPECT_FALSE(ws.has_branch("login"));
    change.undo();
  }
  // Ignored files are no change.
  ws.repo.write(".git/info/exclude", "*.log\n");
  // The file stays in place for the rest of the test, so each successful checkout below also shows
  // that ignored files do not block it.
  ws.repo.write("ignored.log", "x\n");

  EXPECT_EQ(ws.error("checkout_git_branch", {{"name", "  "}}), "Branch name cannot be empty.");
  EXPECT_EQ(ws.error("checkout_git_branch", {{"name", "-f"}}), "Invalid branch name: -f");
  EXPECT_EQ(ws.error("checkout_git_branch", {{"name", "v9"}}), "Branch not found: v9");
  EXPECT_EQ(ws.error("checkout_git_branch", {{"name", "origin/v9"}}), "Branch not found: origin/v9");
  // Given this full reference, git checkout would detach HEAD. Ending up on the branch side shows
  // that the command reduces it to the short name first.
  EXPECT_EQ(ws.ok("checkout_git_branch", {{"name", " refs/heads/side "}}), "null");
  EXPECT_EQ(ws.head(), "side");
  EXPECT_EQ(ws.ok("checkout_git_branch", {{"name", "origin/feature/login"}}), "null");
  // The local branch is named after the last piece only: origin/feature/login becomes login, not
  // feature/login. Its upstream still has the full name.
  EXPECT_EQ(ws.head(), "login");
  EXPECT_EQ(ws.repo.must_git({"rev-parse", "--abbrev-ref", "login@{upstream}"}), "origin/feature/login");
  // The last name piece is taken already: git's refusal, nothing changes.
  ws.repo.must_git({"checkout", "-q", "main"});
  EXPECT_NE(ws.error("checkout_git_branch", {{"name", "refs/remotes/origin/feature/login"}}).find("already exists"),
            std::string::npos);
  EXPECT_EQ(ws.head(), "main");
}

// The command looks at the working tree again after switching. The hook runs once git has moved
// HEAD, so the first check finds a clean tree and only the second can see the change. The switch
// is not undone: the error arrives with HEAD already on side.
TEST(GitBranches, CheckoutVerificationReportsWhatGitLeft) {
  // A post-checkout hook that leaves a change behind, tracked or untracked.
  for (const char* hook : {"echo dirty >> a.txt", "echo left > left.txt"}) {
    SCOPED_TRACE(hook);
    // A new workspace for each hook, as the change left by the first would make the check before
    // the checkout fail in the second round.
    BranchWorkspace ws;
    ws.repo.must_git({"branch", "side"});
    ws.repo.write(".git/hooks/post-checkout", std::string("#!/bin/sh\n") + hook + "\n");
    // Git skips a hook file that is not executable.
    std::filesystem::permissions(ws.repo.path() / ".git/hooks/post-checkout", std::filesystem::perms::owner_all);
    EXPECT_EQ(ws.error("checkout_git_branch", {{"name", "side"}}),
              "Working tree has uncommitted changes after checkout. Commit/stash/discard changes first.");
    EXPECT_EQ(ws.head(), "side");
  }
}

TEST(GitBranches, RenameAndDeleteIncludingBranchesHeldByWorktrees) {
  BranchWorkspace ws;
  ws.repo.must_git({"branch", "old"});
  // With both names blank the complaint is about the new name; the old one is reported only when
  // the new one is filled in. The new name is therefore checked first.
  EXPECT_EQ(ws.error("rename_git_branch", {{"oldName", " "}, {"newName", " "}}), "Branch name cannot be empty.");
  EXPECT_EQ(ws.error("rename_git_branch", {{"oldName", " "}, {"newName", "n"}}), "Old branch name cannot be empty.");
  EXPECT_EQ(ws.error("rename_git_branch", {{"oldName", "-M"}, {"newName", "n"}}), "Invalid branch name: -M");
  EXPECT_EQ(ws.ok("rename_git_branch", {{"oldName", " old "}, {"newName", " new "}}), "null");
  EXPECT_TRUE(ws.has_branch("new"));
  EXPECT_FALSE(ws.has_branch("old"));

  // Not merged: -d refuses with git's text, force deletes.
  ws.repo.must_git({"checkout", "-q", "-b", "unmerged"});
  ws.repo.write("u.txt", "u\n");
  // This commit is on neither main nor an upstream, which is what makes git's -d refuse the
  // branch.
  ws.repo.commit_all("unmerged");
  ws.repo.must_git({"checkout", "-q", "main"});
  EXPECT_NE(ws.error("delete_git_branch", {{"name", "unmerged"}}).find("not fully merged"), std::string::npos);
  EXPECT_EQ(ws.ok("delete_git_branch", {{"name", "unmerged"}, {"force", true}}), "null");
  EXPECT_FALSE(ws.has_branch("unmerged"));
  EXPECT_EQ(ws.error("delete_git_branch", {{"name", " "}}), "Branch name cannot be empty.");
  EXPECT_EQ(ws.error("delete_git_branch", {{"name", "--all"}}), "Invalid branch name: --all");

  // A worktree holds the branch: the sentence names it; only both flags remove it.
  testing::TempDir trees{"tolvex-trees"};
  auto held = (trees.path() / "held").string();
  ws.repo.must_git({"worktree", "add", "-q", "-b", "held", held});
  auto sentence = "Cannot delete branch 'held' because it is currently used by worktree at '" + held +
                  "'. Switch that worktree to another branch or remove that worktree, then retry.";
  // The worktree flag alone, without force, changes nothing: the branch is refused and the folder
  // stays.
  EXPECT_EQ(ws.error("delete_git_branch", {{"name", "held"}, {"removeOccupiedWorktree", true}}), sentence);
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_EQ(ws.ok("delete_git_branch", {{"name", "held"}, {"force", true}, {"removeOccupiedWorktree", true}}), "null");
  EXPECT_FALSE(ws.has_branch("held"));
  EXPECT_FALSE(std::filesystem::exists(held));

  // A worktree whose folder is gone: the prune frees the branch.
  auto stale = (trees.path() / "stale").string();
  ws.repo.must_git({"worktree", "add", "-q", "-b", "stale", stale});
  // Deleting the folder by hand leaves git's own record of the worktree, and that record still
  // holds the branch. No force is needed afterwards because stale sits on main's commit and so
  // counts as merged.
  std::filesystem::remove_all(stale);
  EXPECT_EQ(ws.ok("delete_git_branch", {{"name", "stale"}}), "null");
  EXPECT_FALSE(ws.has_branch("stale"));
}

// topic and main each add one commit to the base and touch different files, so the merge is a real
// one and has no conflict. The rebase later is set up to conflict.
TEST(GitBranches, MergeAndRebaseLeaveConflictsAsGitDoes) {
  BranchWorkspace ws;
  ws.repo.must_git({"checkout", "-q", "-b", "topic"});
  ws.repo.write("a.txt", "topic\n");
  ws.repo.commit_all("topic");
  ws.repo.must_git({"checkout", "-q", "main"});
  ws.repo.write("t.txt", "t\n");
  ws.repo.commit_all("main side");
  EXPECT_EQ(ws.error("merge_git_branch", {{"name", " "}}), "Branch name cannot be empty.");
  // The name is blank as well, so this answer shows that the workspace is looked up before the
  // name is checked.
  EXPECT_EQ(ws.error("merge_git_branch", {{"workspaceId", "nope"}, {"name", " "}}), "workspace not found");
  // Passed on to git rebase as an option, this would run the command after each replayed commit.
  // The missing file x confirms that nothing was run.
  EXPECT_EQ(ws.error("rebase_git_branch", {{"ontoBranch", "--exec=touch x"}}), "Invalid branch name: --exec=touch x");
  EXPECT_FALSE(std::filesystem::exists(ws.repo.path() / "x"));
  EXPECT_EQ(ws.ok("merge_git_branch", {{"name", " topic "}}), "null");
  EXPECT_EQ(testing::read_file(ws.repo.path() / "a.txt"), "topic\n");

  // HEAD is the merge commit; its first parent is "main side" and the one before that is the base.
  // The new branch thus starts from "one" and changes the same line of a.txt that topic changed,
  // which makes the rebase conflict.
  ws.repo.must_git({"checkout", "-q", "-b", "other", "HEAD~2"});
  ws.repo.write("a.txt", "other\n");
  ws.repo.commit_all("other");
  EXPECT_NE(ws.error("rebase_git_branch", {{"ontoBranch", "topic"}}), "");
  // Git keeps this folder while a rebase is stopped halfway. Finding it shows that the command
  // reports the failure and leaves the rebase open for the user, without aborting it.
  EXPECT_TRUE(std::filesystem::exists(ws.repo.path() / ".git" / "rebase-merge"));
}

TEST(GitBranches, ComparisonListsEachSidesOwnCommitsWithinTheLimit) {
  BranchWorkspace ws;
  ws.repo.must_git({"checkout", "-q", "-b", "topic"});
  std::vector<std::string> topic;
  for (int i = 0; i < 3; ++i) {
    ws.repo.write("t.txt", std::to_string(i));
    // Inserted at the front, so the list runs from newest to oldest, the order expected from the
    // command.
    topic.insert(topic.begin(), ws.repo.commit_all("topic " + std::to_string(i)));
  }
  ws.repo.must_git({"tag", "mark"});
  ws.repo.must_git({"checkout", "-q", "main"});
  ws.repo.write("m.txt", "m");
  auto main_tip = ws.repo.commit_all("main");
  auto shas = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c["sha"]);
    return out;
  };
  auto sets = json_of(ws.ok("get_git_branch_compare_commits", {{"targetBranch", " topic "}, {"currentBranch", "main"}}));
  EXPECT_EQ(shas(sets["targetOnlyCommits"]), topic);
  EXPECT_EQ(shas(sets["currentOnlyCommits"]), std::vector<std::string>{main_tip});
  // A tag and a branch point at the tip of topic. Both appear by short name, with nothing that
  // says which kind they are.
  EXPECT_EQ(json_text(sets["targetOnlyCommits"][0]["refs"]), R"(["mark","topic"])");
  EXPECT_EQ(sets["targetOnlyCommits"][0]["shortSha"], topic[0].substr(0, 7));
  // A limit of 0 still gives one commit, 2 gives two, and with no limit given the three commits of
  // topic come back. Null in this table means that the argument is left out, not sent as null.
  for (const auto& [limit, count] : std::vector<std::pair<json, std::size_t>>{{0, 1}, {2, 2}, {nullptr, 3}}) {
    json args{{"targetBranch", "topic"}, {"currentBranch", "main"}};
    if (!limit.is_null()) args["limit"] = limit;
    EXPECT_EQ(json_of(ws.ok("get_git_branch_compare_commits", args))["targetOnlyCommits"].size(), count);
  }
  // No branch x exists, so the empty answer shows that names equal after trimming are answered
  // without being looked up.
  EXPECT_EQ(ws.ok("get_git_branch_compare_commits", {{"targetBranch", "x "}, {"currentBranch", " x"}}),
            R"({"targetOnlyCommits":[],"currentOnlyCommits":[]})");
  EXPECT_EQ(ws.ok("get_git_branch_compare_commits", {{"targetBranch", "refs/heads/main"}, {"currentBranch", "main"}}),
            R"({"targetOnlyCommits":[],"currentOnlyCommits":[]})");
  EXPECT_EQ(ws.error("get_git_branch_compare_commits", {{"targetBranch", " "}, {"currentBranch", " "}}),
            "Target branch name cannot be empty.");
  EXPECT_EQ(ws.error("get_git_branch_compare_commits", {{"targetBranch", "nope"}, {"currentBranch", "main"}}),
            "Branch or ref not found: nope");
}

// topic renames b.txt to c.txt, edits a.txt and adds new.txt, so one comparison yields the
// statuses R, M and A. topic stays checked out, which the working tree checks at the end rely on.
TEST(GitBranches, DiffsBetweenBranchesAndAgainstTheWorkingTree) {
  BranchWorkspace ws;
  ws.repo.write("b.txt", "bee\n");
  ws.repo.commit_all("b");
  ws.repo.must_git({"checkout", "-q", "-b", "topic"});
  ws.repo.must_git({"mv", "b.txt", "c.txt"});
  ws.repo.write("a.txt", "one\nmore\n");
  ws.repo.write("new.txt", "n\n");
  ws.repo.commit_all("topic");
  // Reduces an answer to "status path" strings. A rename appears under its new path only.
  auto files = [](const std::string& answer) {
    std::vector<std::string> out;
    for (const auto& f : json_of(answer)) out.push_back(f["status"].get<std::string>() + " " + f["path"].get<std::string>());
    return out;
  };
  EXPECT_EQ(files(ws.ok("get_git_branch_diff_between_branches", {{"fromBranch", " main "}, {"toBranch", "topic"}})),
            (std::vector<std::string>{"M a.txt", "R c.txt", "A new.txt"}));
  EXPECT_EQ(ws.ok("get_git_branch_diff_between_branches", {{"fromBranch", "x"}, {"toBranch", " x "}}), "[]");
  EXPECT_EQ(ws.error("get_git_branch_diff_between_branches", {{"fromBranch", " "}, {"toBranch", " "}}),
            "From branch name cannot be empty.");
  // git diff would take this as the option to write its output to a file named x, hence the check
  // below that no such file appeared.
  EXPECT_EQ(ws.error("get_git_branch_diff_between_branches", {{"fromBranch", "--output=x"}, {"toBranch", "main"}}),
            "Invalid branch name: --output=x");
  EXPECT_FALSE(std::filesystem::exists(ws.repo.path() / "x"));
  EXPECT_NE(ws.error("get_git_branch_diff_between_branches", {{"fromBranch", "nope"}, {"toBranch", "main"}}), "");

  auto one = json_of(ws.ok("get_git_branch_file_diff_between_branches",
                           {{"fromBranch", "main"}, {"toBranch", "topic"}, {"path", "a.txt"}}));
  EXPECT_EQ(one["status"], "M");
  EXPECT_NE(one["diff"].get<std::string>().find("+more"), std::string::npos);
  // Without a difference the answer is still a complete record, with status M and an empty diff.
  // The backslash in the path comes back as a forward slash, and the path need not exist.
  EXPECT_EQ(ws.ok("get_git_branch_file_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", "main"}, {"path", "dir\\a.txt"}}),
            R"({"path":"dir/a.txt","status":"M","diff":"","isBinary":false,"isImage":false,"oldImageData":null,)"
            R"("newImageData":null,"oldImageMime":null,"newImageMime":null})");
  EXPECT_EQ(ws.error("get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", " "}}),
            "Path cannot be empty.");

  ws.repo.write("a.txt", "changed\n");
  // The comparison is with the files on disk: topic's other changes are present there too, so only
  // the uncommitted edit of a.txt remains.
  EXPECT_EQ(files(ws.ok("get_git_worktree_diff_against_branch", {{"branch", "topic"}})), std::vector<std::string>{"M a.txt"});
  auto worktree = json_of(ws.ok("get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", "a.txt"}}));
  EXPECT_NE(worktree["diff"].get<std::string>().find("+changed"), std::string::npos);
}

// Covers the parser alone, without a repository. Text before the first "diff --git" line belongs
// to no record, and only the leading a/ or b/ of a path is dropped, so b/a/x.txt becomes a/x.txt.
TEST(GitBranches, PatchesSplitIntoFileRecords) {
  const std::string patch =
      "preamble\n"
      "diff --git a/a/x.txt b/a/x.txt\nindex 1..2 100644\n--- a/a/x.txt\n+++ b/a/x.txt\n@@ -1 +1 @@\n-o\n+n\n"
      "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n"
      "diff --git a/old.txt b/new.txt\nsimilarity index 90%\nrename from old.txt\nrename to dir\\new.txt\n"
      "diff --git a/img.png b/img.png\r\nBinary files a/img.png and b/img.png differ\r\n";
  auto records = commands_branch::parse_patch_diff_entries(patch);
  std::vector<std::string> seen;
  for (const auto& r : records) seen.push_back(r.status + " " + r.path);
  // For the rename the path is taken from the "rename to" line, with its backslash turned around:
  // dir/new.txt, not the new.txt of the header line.
  EXPECT_EQ(seen, (std::vector<std::string>{"M a/x.txt", "D gone.txt", "R dir/new.txt", "M img.png"}));
  // The carriage returns and the final line break are gone from the stored text.
  EXPECT_EQ(records[3].diff, "diff --git a/img.png b/img.png\nBinary files a/img.png and b/img.png differ");
  EXPECT_FALSE(records[3].is_binary);
  EXPECT_TRUE(commands_branch::parse_patch_diff_entries("just text\n").empty());
  // Only the separators change; the drive letter's case and the trailing slash are kept.
  EXPECT_EQ(commands_branch::normalize_compare_path("C:\\Work\\Repo/"), "C:/Work/Repo/");
}

// Names starting with "cur-" are checked out during their update, the others are updated in the
// background while main is checked out. The setup has three stages: push the branches at the base,
// move some of them on origin, then add local commits to some.
TEST(GitBranches, UpdateFromUpstreamThroughEveryOutcome) {
  BranchWorkspace ws;
  // Branches tracking origin: behind, ahead, diverged, held by a worktree,
  // and the same states for a branch that is checked out when updated.
  const std::vector<std::string> behind{"behind", "cur-behind"};
  const std::vector<std::string> ahead{"ahead", "cur-ahead"};
  const std::vector<std::string> diverged{"diverged", "cur-diverged", "cur-diverged-rebase", "cur-diverged-merge"};
  for (const auto& group : {behind, ahead, diverged, std::vector<std::string>{"held"}}) {
    for (const auto& name : group) {
      ws.repo.must_git({"branch", name});
      ws.repo.must_git({"push", "-q", "-u", "origin", name});
    }
  }
  ws.repo.write("up.txt", "up\n");
  auto upstream_tip = ws.repo.commit_all("upstream moves");
  // Pushing also moves the local remote-tracking branches, so these branches are now one commit
  // behind. The ahead group is left out because its upstream has to stay at the base.
  for (const auto& group : {behind, diverged, std::vector<std::string>{"held"}})
    for (const auto& name : group) ws.repo.must_git({"push", "-q", "origin", "HEAD:" + name});
  // Takes main back to the base, level with origin/main. The commit lives on in origin/behind and
  // the others, so upstream_tip remains a valid id.
  ws.repo.must_git({"reset", "-q", "--hard", "HEAD~1"});
  // The diverged group got an upstream commit above and now gets one of its own, so neither side
  // contains the other. The ahead group has only its own.
  for (const auto& group : {ahead, diverged}) {
    for (const auto& name : group) {
      ws.repo.must_git({"checkout", "-q", name});
      ws.repo.write("mine.txt", name + "\n");
      ws.repo.commit_all(name);
    }
  }
  ws.repo.must_git({"checkout", "-q", "main"});
  ws.repo.must_git({"branch", "loose"});
  ws.repo.must_git({"branch", "lost"});
  ws.repo.must_git({"config", "branch.lost.remote", "origin"});
  // An upstream is configured, but origin has no branch lost and there is no remote-tracking
  // branch for it. The update must treat this like a branch with no upstream at all.
  ws.repo.must_git({"config", "branch.lost.merge", "refs/heads/lost"});
  testing::TempDir trees{"tolvex-trees"};
  auto held_path = (trees.path() / "held").string();
  // held is behind its upstream and could be fast-forwarded; only the worktree that has it checked
  // out stands in the way.
  ws.repo.must_git({"worktree", "add", "-q", held_path, "held"});

  struct Case {
    std::string branch;
    std::string status;
    std::string reason;  // "" for null
    std::string message;
    bool current = false;     // checked out while it is updated
    std::string pull_rebase;  // the repository's pull.rebase, "" for none
  };
  const std::string diverged_tail = "'. Checkout the branch and resolve it manually.";
  // Order matters for behind and cur-behind, which appear twice: the first update moves them, and
  // the second must find nothing left to do. The pull.rebase values show that the setting turns
  // neither a fast-forward into a rewrite nor a diverged branch into a merge or rebase.
  for (const auto& c : std::vector<Case>{
           {" refs/heads/main ", "no-op", "already_up_to_date", "Branch 'main' is already up to date with 'origin/main'."},
           {"loose", "blocked", "no_upstream", "Branch 'loose' has no upstream tracking branch configured."},
           {"lost", "blocked", "no_upstream", "Branch 'lost' has no upstream tracking branch configured."},
           {"ahead", "no-op", "ahead_only", "Branch 'ahead' is ahead of upstream 'origin/ahead'; no background update is required."},
           {"diverged", "blocked", "diverged", "Branch 'diverged' has diverged from upstream 'origin/diverged" + diverged_tail},
           {"held", "blocked", "occupied_worktree", "Branch 'held' is currently used by worktree at '" + held_path + "'."},
           {"behind", "success", "", "Updated branch 'behind' to upstream 'origin/behind'."},
           {"behind", "no-op", "already_up_to_date", "Branch 'behind' is already up to date with 'origin/behind'."},
           {"cur-behind", "success", "", "Updated current branch 'cur-behind'.", true, "true"},
           {"cur-behind", "no-op", "already_up_to_date", "Branch 'cur-behind' is already up to date with 'origin/cur-behind'.",
            true},
           {"cur-ahead", "no-op", "ahead_only",
            "Branch 'cur-ahead' is ahead of upstream 'origin/cur-ahead'; no background update is required.", true},
           {"cur-diverged", "blocked", "diverged",
            "Branch 'cur-diverged' has diverged from upstream 'origin/cur-diverged" + diverged_tail, true},
           {"cur-diverged-rebase", "blocked", "diverged",
            "Branch 'cur-diverged-rebase' has diverged from upstream 'origin/cur-diverged-rebase" + diverged_tail, true,
            "true"},
           {"cur-diverged-merge", "blocked", "diverged",
            "Branch 'cur-diverged-merge' has diverged from upstream 'origin/cur-diverged-merge" + diverged_tail, true,
            "false"},
       }) {
    SCOPED_TRACE(c.branch);
    if (c.current) ws.repo.must_git({"checkout", "-q", c.branch});
    if (!c.pull_rebase.empty()) ws.repo.must_git({"config", "pull.rebase", c.pull_rebase});
    auto head_before = ws.repo.must_git({"rev-parse", "HEAD"});
    // Untracked files are listed one by one, so a stray file left by the update would show in the
    // comparison after it.
    auto tree_before = ws.repo.must_git({"status", "--porcelain", "--untracked-files=all"});
    auto result = json_of(ws.ok("update_git_branch", {{"branchName", c.branch}}));
    // The answer names the branch in short form: " refs/heads/main " comes back as "main".
    EXPECT_EQ(result["branch"], unicode::trim(c.branch) == "refs/heads/main" ? "main" : c.branch);
    EXPECT_EQ(result["status"], c.status);
    EXPECT_EQ(result["reason"], c.reason.empty() ? json() : json(c.reason));
    EXPECT_EQ(result["message"], c.message);
    // Only a branch held by another worktree has a path to report; in the other outcomes the field
    // is null.
    EXPECT_EQ(result["worktreePath"], c.reason == "occupied_worktree" ? json(held_path) : json());
    if (c.current && c.status == "success") {
      // Fast-forwarded: the upstream's commit itself, no merge and no rewrite.
      EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), upstream_tip);
    } else if (c.current) {
      EXPECT_EQ(ws.repo.must_git({"rev-parse", "HEAD"}), head_before);
      // HEAD must also still be attached to the branch, which it would not be in the middle of a
      // stopped rebase.
      EXPECT_EQ(ws.repo.must_git({"symbolic-ref", "--short", "HEAD"}), c.branch);
    }
    EXPECT_EQ(ws.repo.must_git({"status", "--porcelain", "--untracked-files=all"}), tree_before);
    // Setting and checkout are both put back, so the next row starts on main with no pull.rebase
    // of its own in the repository.
    if (!c.pull_rebase.empty()) ws.repo.must_git({"config", "--unset", "pull.rebase"});
    if (c.current) ws.repo.must_git({"checkout", "-q", "main"});
  }
  // behind was never checked out here, so its reference was moved directly to the upstream's
  // commit.
  EXPECT_EQ(ws.repo.must_git({"rev-parse", "behind"}), upstream_tip);
  // Once the prefix and the blank are removed nothing is left, so this counts as an empty name.
  EXPECT_EQ(ws.error("update_git_branch", {{"branchName", "refs/heads/ "}}), "Branch name cannot be empty.");
  EXPECT_EQ(ws.error("update_git_branch", {{"branchName", "none"}}), "Branch not found: none");
}

// other is one commit behind its upstream, so the update would normally succeed. The commit
// elsewhere is on no branch after the reset, but its object remains and the fake git can point
// other at it.
TEST(GitBranches, UpdateReportsABranchThatMovedMeanwhile) {
  BranchWorkspace ws;
  ws.repo.must_git({"branch", "other"});
  ws.repo.must_git({"push", "-q", "-u", "origin", "other"});
  ws.repo.write("up.txt", "up\n");
  ws.repo.commit_all("upstream moves");
  ws.repo.must_git({"push", "-q", "origin", "HEAD:other"});
  ws.repo.must_git({"reset", "-q", "--hard", "HEAD~1"});
  ws.repo.write("x.txt", "x\n");
  auto elsewhere = ws.repo.commit_all("elsewhere");
  ws.repo.must_git({"reset", "-q", "--hard", "HEAD~1"});
  // Something moves the branch between the read and git's update.
  testing::FakeBin bin;
  // The script acts only when update-ref is the first argument: it moves the reference named in
  // the second, then runs the real command with its arguments unchanged. That command finds
  // another value than the one the program read. The full path to git keeps the script from
  // calling itself.
  bin.add("git", "if [ \"$1\" = update-ref ]; then /usr/bin/git update-ref \"$2\" " + elsewhere +
                     "; fi\nexec /usr/bin/git \"$@\"");
  auto result = json_of(ws.ok("update_git_branch", {{"branchName", "other"}}));
  EXPECT_EQ(result["reason"], "stale_ref");
  EXPECT_EQ(result["message"], "Branch 'other' changed while updating. Refresh branch state and retry.");
  // The branch stays where the other writer put it; the update did not overwrite that commit.
  EXPECT_EQ(ws.repo.must_git({"rev-parse", "other"}), elsewhere);

  // The branch name is matched without regard to case. Failing to lock the reference is not
  // enough: the second message has no "is at ... but expected ..." part and does not count as a
  // stale value.
  EXPECT_TRUE(commands_branch::is_stale_update_ref_error(
      "fatal: cannot lock ref 'refs/heads/Other': is at 1 but expected 2", "other"));
  EXPECT_FALSE(commands_branch::is_stale_update_ref_error("fatal: cannot lock ref 'refs/heads/x': exists", "x"));
}

// The workspace "ghost" is not registered, so success shows that in remote mode the commands
// answer without a local lookup or name checks. mutex and calls are declared before ws because the
// handler refers to them and must not outlive them.
TEST(GitBranches, RemoteModeForwardsArgumentsAsReceived) {
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> calls;
  BranchWorkspace ws([&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      std::lock_guard lock(mutex);
      calls.emplace_back(std::string(method), params);
      // The same reply for each method. The listing hands it through unchanged, while the commands
      // that change something answer null whatever the remote returns.
      return json{{"any", "shape"}};
    };
  });
  struct Case {
    std::string command;
    json args;
    std::string sent;
    std::string result;
  };
  // Blanks around names are sent as received, so trimming is left to the remote side. For the
  // delete, an absent force is sent as null and removeOccupiedWorktree is not sent.
  for (const auto& c : std::vector<Case>{
           {"list_git_branches", {{"workspaceId", "ghost"}}, R"({"workspaceId":"ghost"})", R"({"any":"shape"})"},
           {"create_git_branch_from_branch", {{"workspaceId", "ghost"}, {"name", " n "}, {"sourceBranch", " s "}},
            R"({"name":" n ","sourceBranch":" s ","workspaceId":"ghost"})", "null"},
           {"rename_git_branch", {{"workspaceId", "ghost"}, {"oldName", " o "}, {"newName", "n"}},
            R"({"newName":"n","oldName":" o ","workspaceId":"ghost"})", "null"},
           {"delete_git_branch", {{"workspaceId", "ghost"}, {"name", " d "}, {"removeOccupiedWorktree", true}},
            R"({"force":null,"name":" d ","workspaceId":"ghost"})", "null"},
           {"rebase_git_branch", {{"workspaceId", "ghost"}, {"ontoBranch", " main "}},
            R"({"ontoBranch":" main ","workspaceId":"ghost"})", "null"},
       }) {
    {
      // The lock has to end with this block: the handler takes the same mutex during the call, and
      // holding it here would block the two on each other.
      std::lock_guard lock(mutex);
      calls.clear();
    }
    auto answer = ws.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    EXPECT_EQ(answer->text(), c.result) << c.command;
    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 1u) << c.command;
    EXPECT_EQ(calls[0].first, c.command);
    EXPECT_EQ(json_text(calls[0].second), c.sent) << c.command;
  }
}

// Checks the text helpers on their own, without running git.
TEST(GitBranches, WorktreeRefusalsAndRemoteBranchNames) {
  using namespace commands_branch;
  struct Refusal {
    std::string text;
    bool held;
    std::optional<std::string> path;
  };
  // Recognising a refusal and finding its path are separate: the upper-case text is recognised but
  // yields no path, and so do a blank path and one without its closing quote. Code that gets
  // "held" must therefore cope with having no path.
  for (const auto& c : std::vector<Refusal>{
           {"error: Cannot delete branch 'feat' checked out at '/w/feat'", true, "/w/feat"},
           {"error: Cannot delete branch 'feat' used by worktree at '/w/x'", true, "/w/x"},
           {"ERROR: CANNOT DELETE BRANCH 'F' USED BY WORKTREE AT '/W'", true, std::nullopt},
           {"error: Cannot delete branch 'feat' checked out at '  '", true, std::nullopt},
           {"error: Cannot delete branch 'feat' checked out at '/open", true, std::nullopt},
           {"error: the branch 'feat' is not fully merged.", false, std::nullopt},
       }) {
    EXPECT_EQ(is_branch_used_by_worktree_error(c.text), c.held) << c.text;
    EXPECT_EQ(extract_worktree_path_from_delete_error(c.text), c.path) << c.text;
  }
  using Pair = std::optional<std::pair<std::string, std::string>>;
  // After an optional refs/remotes/ or remotes/ prefix the first slash divides remote from branch,
  // so origin/feature/x gives "origin" and "feature/x". If either side would be empty, or there is
  // no slash, there is no result.
  for (const auto& [text, pair] : std::vector<std::pair<std::string, Pair>>{
           {"refs/remotes/upstream/main", Pair{{"upstream", "main"}}},
           {"remotes/upstream/main", Pair{{"upstream", "main"}}},
           {" origin/feature/x ", Pair{{"origin", "feature/x"}}},
           {"origin", std::nullopt},
           {"origin/", std::nullopt},
           {"/main", std::nullopt},
       }) {
    EXPECT_EQ(parse_remote_branch(text), pair) << text;
  }
}

}  // namespace
}  // namespace tolvex::git
