// The panel's reads against a repository whose own config and attributes
// name programs (core.fsmonitor, a diff driver's command and textconv, a
// filter's clean and smudge, an index hook, a partial clone's transport, a
// submodule's own filter): no read runs one or writes the index, and the
// user's own staging still runs git as git would.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "git/read_guard.h"
#include "git_utils/repository.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "utils/git_path.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git::hostile_reads_test {
namespace {

using nlohmann::json;

TEST(HostileGitReads, NoReadRunsAProgramTheRepositoryNames) {
  testing::TempHome home;
  testing::HostileRepo repo;
  repo.name_git_programs();
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
  });
  for (const auto& [command, params] : repo.git_reads()) {
    auto args = testing::json_of(params);
    args["workspaceId"] = "ws";
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << " " << testing::json_text(args) << ": " << answer.error();
    EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{}) << command << " " << testing::json_text(args);
  }
  // The reads still answer: the change to README.md, as plain text.
  auto full = program.call("get_git_file_full_diff", {{"workspaceId", "ws"}, {"path", "README.md"}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_NE(full->text().find("+changed"), std::string::npos) << full->text();
  auto listed = program.call("get_git_worktree_diff_against_branch", {{"workspaceId", "ws"}, {"branch", "main"}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_NE(listed->text().find(R"("path":"README.md")"), std::string::npos) << listed->text();
  EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{});

  // Staging is the user's own action: git runs the filter the repository
  // names, as it would in a terminal.
  auto staged = program.call("stage_git_file", {{"workspaceId", "ws"}, {"path", "README.md"}});
  ASSERT_TRUE(staged) << staged.error();
  auto ran = repo.programs_ran();
  EXPECT_NE(std::find(ran.begin(), ran.end(), "clean"), ran.end()) << testing::json_text(json(ran));
}

void add_workspace(testing::ProgramDispatcher& program, const std::string& id, const std::filesystem::path& path) {
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = path.string()};
  });
}

// git as a person would run it in a terminal, to show what the fixture
// makes git do when nothing guards it.
process::Output plain_git(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run({.argv = argv, .cwd = cwd.string()}, testing::hang_deadline());
  EXPECT_TRUE(out) << (out ? "" : std::string(out.error()));
  return out ? std::move(*out) : process::Output{};
}

bool ran(const testing::HostileRepo& repo, const std::string& marker) {
  auto names = repo.programs_ran();
  return std::find(names.begin(), names.end(), marker) != names.end();
}

// An index hook (in .git/hooks or where core.hooksPath points) and a file
// whose stat data alone changed: `git diff` would rewrite the index and so
// run the hook; no read does, and the index keeps its bytes.
TEST(HostileGitReads, NoReadRewritesTheIndexOrRunsItsHook) {
  for (bool hooks_path : {false, true}) {
    SCOPED_TRACE(hooks_path ? "core.hooksPath" : ".git/hooks");
    testing::TempHome home;
    testing::HostileRepo repo;
    repo.plant_index_hook(hooks_path);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    const std::string index = testing::read_file(repo.index());
    for (const auto& [command, params] : repo.git_reads()) {
      auto args = testing::json_of(params);
      args["workspaceId"] = "ws";
      auto answer = program.call(command, args);
      EXPECT_TRUE(answer) << command << ": " << answer.error();
      EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{}) << command << " " << testing::json_text(args);
      EXPECT_TRUE(testing::read_file(repo.index()) == index) << command << " rewrote the index";
    }
    // README.md's content is as committed: no list or diff calls it changed.
    auto listed = program.call("get_git_worktree_diff_against_branch", {{"workspaceId", "ws"}, {"branch", "main"}});
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->text().find(R"("path":"README.md")"), std::string::npos) << listed->text();
    auto full = program.call("get_git_file_full_diff", {{"workspaceId", "ws"}, {"path", "README.md"}});
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->text().find("@@"), std::string::npos) << full->text();
    // The user's own staging writes the index, and git runs the hook then.
    auto staged = program.call("stage_git_file", {{"workspaceId", "ws"}, {"path", "README.md"}});
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_TRUE(ran(repo, "post-index-change")) << testing::json_text(json(repo.programs_ran()));
  }
}

// A partial clone lacking HEAD's blobs, whose config names a transport
// program: a diff that needs an old text says so instead of fetching it.
TEST(HostileGitReads, APartialCloneFetchesNothingAndSaysWhatItLacks) {
  for (bool ssh : {false, true}) {
    const std::string marker = ssh ? "ssh" : "uploadpack";
    SCOPED_TRACE(marker);
    testing::TempHome home;
    testing::HostileRepo repo;
    auto clone = repo.partial_clone(ssh);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "clone", clone);
    auto missing = [&] {
      auto listed = plain_git(clone, {"-c", "protocol.allow=never", "rev-list", "--objects", "--missing=print", "HEAD"});
      return std::count(listed.stdout_text.begin(), listed.stdout_text.end(), '?');
    };
    const auto missing_before = missing();
    ASSERT_GT(missing_before, 0) << "the clone holds every blob";

    auto full = program.call("get_git_file_full_diff", {{"workspaceId", "clone"}, {"path", "README.md"}});
    EXPECT_FALSE(full) << "answered as if unchanged: " << full->text();
    if (!full) {
      EXPECT_EQ(std::string(full.error()), git::kPartialCloneMissingText);
    }
    const std::string head = testing::json_text(json(plain_git(clone, {"rev-parse", "HEAD"}).stdout_text.substr(0, 40)));
    const std::string status_text(git_utils::kPartialCloneStatusText);
    const std::string diff_text(git::kPartialCloneMissingText);
    // The library's reads as the git program's: each says what the clone lacks.
    const std::tuple<const char*, std::string, const std::string&> reads[] = {
        {"get_git_worktree_file_diff_against_branch", R"({"branch":"main","path":"README.md"})", diff_text},
        {"get_git_worktree_diff_against_branch", R"({"branch":"main"})", diff_text},
        {"get_git_status", "{}", status_text},
        {"get_git_diffs", "{}", diff_text},
        {"get_git_commit_details", R"({"commitHash":)" + head + "}", diff_text},
        {"get_git_commit_diff", R"({"sha":)" + head + "}", diff_text},
        {"get_git_commit_diff", R"({"path":"evil.svg","sha":)" + head + "}", diff_text},
    };
    for (const auto& [command, params, text] : reads) {
      auto args = testing::json_of(params);
      args["workspaceId"] = "clone";
      auto answer = program.call(command, args);
      EXPECT_EQ(answer ? "<ok> " + answer->text() : std::string(answer.error()), text) << command;
    }
    // A name git does not know is told in git's own words, not as contents
    // the clone lacks.
    const std::pair<const char*, const char*> unknown[] = {
        {"get_git_worktree_diff_against_branch", R"({"branch":"no-such-branch"})"},
        {"get_git_worktree_file_diff_against_branch", R"({"branch":"no-such-branch","path":"README.md"})"},
        {"get_git_branch_diff_between_branches", R"({"fromBranch":"no-such-branch","toBranch":"main"})"},
    };
    for (const auto& [command, params] : unknown) {
      auto args = testing::json_of(params);
      args["workspaceId"] = "clone";
      auto answer = program.call(command, args);
      ASSERT_FALSE(answer) << command;
      EXPECT_NE(answer.error().find("no-such-branch"), std::string::npos) << command << ": " << answer.error();
    }
    EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{});
    EXPECT_EQ(missing(), missing_before) << "a read fetched blobs";

    // Unguarded, git's lazy fetch runs the program the clone names.
    plain_git(clone, {"diff", "HEAD", "--", "README.md"});
    EXPECT_TRUE(ran(repo, marker)) << testing::json_text(json(repo.programs_ran()));
  }
}

// A submodule whose own config names a clean filter for a stat-dirty file:
// the parent's reads compare the submodule's commit and never look into its
// working tree, so the filter never runs.
TEST(HostileGitReads, ASubmodulesOwnFilterDoesNotRunOnTheParentsReads) {
  testing::TempHome home;
  testing::HostileRepo repo;
  repo.add_filtered_submodule();
  testing::ProgramDispatcher program(home);
  add_workspace(program, "ws", repo.workspace());
  auto reads = repo.git_reads();
  reads.emplace_back("get_git_file_full_diff", R"({"path":"sub"})");
  reads.emplace_back("get_git_worktree_file_diff_against_branch", R"({"branch":"main","path":"sub"})");
  for (const auto& [command, params] : reads) {
    auto args = testing::json_of(params);
    args["workspaceId"] = "ws";
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{}) << command << " " << testing::json_text(args);
  }
  // The submodule's new commit still shows.
  auto full = program.call("get_git_file_full_diff", {{"workspaceId", "ws"}, {"path", "sub"}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_NE(full->text().find("+Subproject commit "), std::string::npos) << full->text();
  auto listed = program.call("get_git_worktree_diff_against_branch", {{"workspaceId", "ws"}, {"branch", "main"}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_NE(listed->text().find(R"("path":"sub")"), std::string::npos) << listed->text();

  plain_git(repo.workspace(), {"diff", "HEAD"});
  EXPECT_TRUE(ran(repo, "clean")) << "unguarded, git's diff runs the submodule's filter";
}

// Carrying a worktree's changes over to its parent reads both through the
// guard: the parent's status runs no hook, filter or fsmonitor, and the
// patch comes from no diff driver or textconv, so it holds the real change.
TEST(HostileGitReads, CarryingChangesOverReadsThroughTheGuard) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const auto worktree = repo.workspace().parent_path() / "carry";
  plain_git(repo.workspace(), {"worktree", "add", "-q", "-b", "carry", worktree.string()});
  repo.name_git_programs();
  plain_git(repo.workspace(), {"checkout", "--", "README.md", "evil.html"});
  repo.plant_index_hook(false);
  std::filesystem::remove_all(repo.ran());
  // The fixture's links stay out of the parent's status, which must be clean.
  std::string excluded;
  for (const auto& [link, target] : repo.links()) excluded += "/" + link + "\n";
  testing::write_file(repo.workspace() / ".git/info/exclude", excluded);
  testing::write_file(worktree / "README.md", "# hostile\ncarried\n");
  testing::write_file(worktree / "evil.html", "<p>carried page</p>\n");
  testing::write_file(repo.workspace() / "stray.txt", "not committed\n");

  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
    map["wt"] = types::WorkspaceEntry{.id = "wt", .name = "carry", .path = worktree.string(),
                                      .kind = types::WorkspaceKind::Worktree, .parent_id = "ws"};
  });
  // The parent has a change of its own. Whether it is clean is the person's
  // own question to git, asked as git answers it.
  auto refused = program.call("apply_worktree_changes", {{"workspaceId", "wt"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("uncommitted changes"), std::string::npos) << refused.error();

  std::filesystem::remove(repo.workspace() / "stray.txt");
  std::filesystem::remove_all(repo.ran());
  auto applied = program.call("apply_worktree_changes", {{"workspaceId", "wt"}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(testing::read_file(repo.workspace() / "README.md"), "# hostile\ncarried\n");
  EXPECT_EQ(testing::read_file(repo.workspace() / "evil.html"), "<p>carried page</p>\n");
  // Applying is the user's own change and runs what git runs for it; only
  // the reads ever run a diff driver or textconv.
  EXPECT_FALSE(ran(repo, "textconv"));
  EXPECT_FALSE(ran(repo, "diff-command"));
}

// The read works on a copy of the index with its bytes and modification
// time. An index that is no regular file (a link to a device that never
// ends, a pipe nobody writes) or far larger than its entries could need (a
// sparse file of gigabytes) is refused in words, neither opened by git nor
// copied.
TEST(HostileGitReads, TheIndexIsCopiedOnlyWhenItIsARegularFileOfASaneSize) {
  namespace fs = std::filesystem;
  const auto git_program = utils::resolve_git_binary();
  ASSERT_TRUE(git_program) << git_program.error();
  enum class Index { Regular, LinkToADevice, Pipe, HugeSparse };
  const std::string not_regular =
      "This repository's index is not a regular file (a link, a pipe, a device or a folder), so no git read or "
      "action uses it.";
  for (auto kind : {Index::Regular, Index::LinkToADevice, Index::Pipe, Index::HugeSparse}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing::HostileRepo repo;
    if (kind == Index::LinkToADevice) {
      fs::remove(repo.index());
      fs::create_symlink("/dev/zero", repo.index());
    }
    if (kind == Index::Pipe) repo.make_odd_index(testing::HostileRepo::OddIndex::Fifo);
    if (kind == Index::HugeSparse) repo.make_odd_index(testing::HostileRepo::OddIndex::HugeSparse);
    process::RunOptions run{.argv = {git_program->string(), "diff"}, .cwd = repo.workspace()};
    auto guarded = guard_repository_read(run);
    if (kind != Index::Regular) {
      ASSERT_FALSE(guarded);
      if (kind == Index::HugeSparse) {
        EXPECT_TRUE(guarded.error().starts_with("This repository's index is 2147483648 bytes, far more than its "))
            << guarded.error();
        EXPECT_TRUE(guarded.error().ends_with(" entries could need, so no git read or action uses it."))
            << guarded.error();
      } else {
        EXPECT_EQ(std::string(guarded.error()), not_regular);
      }
      EXPECT_FALSE(run.env && run.env->contains("GIT_INDEX_FILE"));
      continue;
    }
    ASSERT_TRUE(guarded) << guarded.error();
    const auto& env = *run.env;
    ASSERT_NE(guarded->private_index, nullptr);
    ASSERT_TRUE(env.contains("GIT_INDEX_FILE"));
    const fs::path copy = env.at("GIT_INDEX_FILE");
    EXPECT_EQ(testing::read_file(copy), testing::read_file(repo.index()));
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(repo.index()));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::ranges::find(run.argv, "diff.autoRefreshIndex=false"), run.argv.end());
    // The copy goes with the read.
    guarded->private_index.reset();
    EXPECT_FALSE(fs::exists(copy.parent_path()));
  }
}

// A FIFO index (every blocking open of it waits for a writer that never
// comes) and a 2 GiB sparse one, and the same of a split index's shared part:
// every read and action of the panel, the library's and the git program's
// alike, answers at once in words, and the index stays as it was.
TEST(HostileGitReads, AnIndexThatIsNoFileOrFarTooLargeIsRefusedOnEveryRoad) {
  namespace fs = std::filesystem;
  using OddIndex = testing::HostileRepo::OddIndex;
  const std::pair<OddIndex, const char*> kinds[] = {
      {OddIndex::Fifo, "fifo"},
      {OddIndex::HugeSparse, "huge sparse"},
      {OddIndex::SharedFifo, "shared part a fifo"},
      {OddIndex::SharedHugeSparse, "shared part huge sparse"},
  };
  for (auto [kind, what] : kinds) {
    SCOPED_TRACE(what);
    const bool shared = kind == OddIndex::SharedFifo || kind == OddIndex::SharedHugeSparse;
    const std::string refusal = shared ? "This repository's shared index sharedindex." : "This repository's index is ";
    testing::TempHome home;
    testing::HostileRepo repo;
    testing::write_file(repo.workspace() / "README.md", "# hostile\nchanged\n");
    repo.make_odd_index(kind);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    auto calls = repo.git_reads();
    calls.emplace_back("get_git_commit_diff", R"({"sha":"HEAD"})");
    calls.emplace_back("stage_git_all", "{}");
    calls.emplace_back("stage_git_file", R"({"path":"README.md"})");
    calls.emplace_back("commit_git", R"({"message":"m"})");
    calls.emplace_back("revert_git_all", "{}");
    calls.emplace_back("get_commit_message_prompt", "{}");
    for (const auto& [command, params] : calls) {
      auto args = testing::json_of(params);
      args["workspaceId"] = "ws";
      auto answer = program.call(command, args);
      ASSERT_FALSE(answer) << command << " answered " << answer->text();
      EXPECT_TRUE(answer.error().starts_with(refusal)) << command << ": " << answer.error();
    }
    const fs::path odd = shared ? repo.shared_index() : repo.index();
    if (kind == OddIndex::Fifo || kind == OddIndex::SharedFifo) {
      struct stat st{};
      ASSERT_EQ(::lstat(odd.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(fs::file_size(odd), std::uintmax_t{2} << 30);
    }
    EXPECT_EQ(testing::read_file(repo.workspace() / "README.md"), "# hostile\nchanged\n");
  }
}

// A split index git made itself (core.splitIndex), its shared part a
// regular file, is one the library cannot read: the panel says so and how to
// join it, rather than the library's own words.
TEST(HostileGitReads, ASplitIndexGitMadeIsSaidInWords) {
  testing::TempHome home;
  testing::HostileRepo repo;
  testing::write_file(repo.workspace() / "README.md", "# hostile\nchanged\n");
  auto split = process::run({.argv = {"git", "-C", repo.workspace().string(), "update-index", "--split-index"}},
                            testing::hang_deadline());
  ASSERT_TRUE(split && split->status.success());
  ASSERT_FALSE(repo.shared_index().empty());
  testing::ProgramDispatcher program(home);
  add_workspace(program, "ws", repo.workspace());
  auto answer = program.call("get_git_status", testing::json_of(R"({"workspaceId":"ws"})"));
  ASSERT_FALSE(answer) << answer->text();
  EXPECT_EQ(answer.error(), git_utils::kSplitIndexUnread);
}

// A repository whose config makes another folder its work tree (here the
// folder beside the workspace, holding secret.txt), directly, through an
// included file, or by calling itself bare: the status says what the config
// names, the diffs read the workspace's own folder, and no action runs, so
// nothing there is read, deleted, staged or committed.
TEST(HostileGitReads, AnotherWorkTreeInTheConfigIsNeverReadOrActedOn) {
  using How = testing::HostileRepo::OtherWorkTree;
  for (auto how : {How::Config, How::Include, How::Bare}) {
    SCOPED_TRACE(how == How::Config ? "core.worktree" : how == How::Include ? "include.path" : "core.bare");
    testing::TempHome home;
    testing::HostileRepo repo;
    testing::write_file(repo.workspace() / "README.md", "# hostile\nchanged\n");
    testing::write_file(repo.workspace() / "new.txt", "new here\n");
    repo.name_other_work_tree(how);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    const auto facts = repo.guarded_facts();
    const auto head = plain_git(repo.workspace(), {"rev-parse", "HEAD"}).stdout_text;

    const std::string refusal =
        how == How::Bare
            ? "This repository's config calls it bare (core.bare), though it is this workspace's folder. No git "
              "action runs from this workspace."
            : "This repository's config makes another folder its work tree: " + repo.outside().string() +
                  ". No git action runs from this workspace.";
    // The status is no list of changes a git action here would match: the
    // Git tab says what the config names instead.
    auto status = program.call("get_git_status", {{"workspaceId", "ws"}});
    EXPECT_EQ(status ? status->text() : std::string(status.error()), refusal);
    for (const auto& [command, params] : repo.git_reads()) {
      if (command == "get_git_status") continue;
      auto args = testing::json_of(params);
      args["workspaceId"] = "ws";
      auto answer = program.call(command, args);
      EXPECT_TRUE(answer) << command << ": " << answer.error();
      if (answer) {
        EXPECT_EQ(answer->text().find(repo.secret()), std::string::npos) << command;
      }
    }
    auto full = program.call("get_git_file_full_diff", {{"workspaceId", "ws"}, {"path", "README.md"}});
    ASSERT_TRUE(full) << full.error();
    EXPECT_NE(full->text().find("+changed"), std::string::npos) << full->text();
    auto prompt = program.call("get_commit_message_prompt", {{"workspaceId", "ws"}});
    ASSERT_TRUE(prompt) << prompt.error();
    EXPECT_NE(prompt->text().find("+changed"), std::string::npos);
    EXPECT_EQ(prompt->text().find(repo.secret()), std::string::npos);

    const std::pair<const char*, json> actions[] = {
        {"revert_git_all", json::object()},
        {"stage_git_all", json::object()},
        {"stage_git_file", {{"path", "README.md"}}},
        {"revert_git_file", {{"path", "README.md"}}},
        {"commit_git", {{"message", "take it"}}},
        {"checkout_git_branch", {{"name", repo.odd_branch()}}},
    };
    for (const auto& [command, params] : actions) {
      auto args = params;
      args["workspaceId"] = "ws";
      auto answer = program.call(command, args);
      EXPECT_EQ(answer ? std::string("<ok>") : std::string(answer.error()), refusal) << command;
    }
    EXPECT_EQ(repo.guarded_facts(), facts) << "something beside the workspace or in its .git changed";
    EXPECT_EQ(plain_git(repo.workspace(), {"rev-parse", "HEAD"}).stdout_text, head);
    EXPECT_EQ(testing::read_file(repo.workspace() / "README.md"), "# hostile\nchanged\n");
    EXPECT_TRUE(std::filesystem::exists(repo.workspace() / "new.txt"));
  }
}

// Carrying a worktree's changes over asks git whether the parent is clean as
// git answers: a submodule with uncommitted work of its own is a change.
TEST(HostileGitReads, ACarryOverWaitsForASubmodulesOwnWork) {
  testing::TempHome home;
  testing::HostileRepo repo;
  std::string excluded;
  for (const auto& [link, target] : repo.links()) excluded += "/" + link + "\n";
  testing::write_file(repo.workspace() / ".git/info/exclude", excluded);
  repo.add_dirty_submodule();
  const auto worktree = repo.workspace().parent_path() / "carry";
  plain_git(repo.workspace(), {"worktree", "add", "-q", "-b", "carry", worktree.string()});
  testing::write_file(worktree / "README.md", "# hostile\ncarried\n");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
    map["wt"] = types::WorkspaceEntry{.id = "wt", .name = "carry", .path = worktree.string(),
                                      .kind = types::WorkspaceKind::Worktree, .parent_id = "ws"};
  });
  auto refused = program.call("apply_worktree_changes", {{"workspaceId", "wt"}});
  EXPECT_EQ(refused ? std::string("<ok>") : std::string(refused.error()),
            "Your current branch has uncommitted changes. Please commit, stash, or discard them before applying "
            "worktree changes.");
  EXPECT_EQ(testing::read_file(repo.workspace() / "README.md"), "# hostile\n");
}

// The check of the ignore and attribute files remembers a tree it found
// clean; a pipe planted after a clean read is found all the same.
TEST(HostileGitReads, ARuleFilePlantedAfterACleanReadIsStillFound) {
  testing::TempHome home;
  testing::HostileRepo repo;
  testing::ProgramDispatcher program(home);
  add_workspace(program, "ws", repo.workspace());
  for (const char* command : {"get_git_status", "get_git_diffs"}) {
    auto clean = program.call(command, {{"workspaceId", "ws"}});
    ASSERT_TRUE(clean) << command << ": " << clean.error();
  }
  const std::string shown = repo.plant_rule_file("sub-gitignore-fifo");
  for (const char* command : {"get_git_status", "get_git_diffs"}) {
    auto refused = program.call(command, {{"workspaceId", "ws"}});
    ASSERT_FALSE(refused) << command;
    EXPECT_TRUE(std::string(refused.error()).starts_with("This repository is not read while " + shown +
                                                         " is not a regular file: "))
        << command << ": " << refused.error();
  }
}

// Paths that name nothing git could read are answered at once.
TEST(HostileGitReads, PathsThatNameNoFileAreRefusedAtOnce) {
  testing::TempHome home;
  testing::HostileRepo repo;
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
  });
  const std::string long_path(100000, 'a');
  const std::string long_name = "docs/" + std::string(300, 'b');
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"get_git_file_full_diff", {{"path", long_path}}, "Path is too long."},
      {"get_git_file_full_diff", {{"path", long_name}}, "Path is too long."},
      {"get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", long_path}}, "Path is too long."},
      {"stage_git_file", {{"path", ""}}, "Path cannot be empty."},
      {"stage_git_file", {{"path", "  "}}, "Path cannot be empty."},
      {"unstage_git_file", {{"path", ""}}, "Path cannot be empty."},
      {"revert_git_file", {{"path", " "}}, "Path cannot be empty."},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args["workspaceId"] = "ws";
    auto answer = program.call(c.command, args);
    EXPECT_EQ(answer ? std::string("<ok>") : std::string(answer.error()), c.error) << c.command;
  }
}

}  // namespace
}  // namespace tolvex::git::hostile_reads_test
