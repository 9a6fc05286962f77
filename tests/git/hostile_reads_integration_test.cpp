// The panel's reads against a repository whose own config and attributes
// name programs (core.fsmonitor, a diff driver's command and textconv, a
// filter's clean and smudge, an index hook, a partial clone's transport, a
// submodule's own filter): no read runs one or writes the index, and the
// user's own staging still runs git as git would.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "git/read_guard.h"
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
    const std::pair<const char*, const char*> reads[] = {
        {"get_git_worktree_file_diff_against_branch", R"({"branch":"main","path":"README.md"})"},
        {"get_git_worktree_diff_against_branch", R"({"branch":"main"})"},
        {"get_git_status", "{}"},
        {"get_git_diffs", "{}"},
    };
    for (const auto& [command, params] : reads) {
      auto args = testing::json_of(params);
      args["workspaceId"] = "clone";
      auto answer = program.call(command, args);
      if (!answer) {
        EXPECT_EQ(std::string(answer.error()), git::kPartialCloneMissingText) << command;
      }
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
  const std::string index = testing::read_file(repo.index());
  // The parent has a change of its own: only the status read runs.
  auto refused = program.call("apply_worktree_changes", {{"workspaceId", "wt"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("uncommitted changes"), std::string::npos) << refused.error();
  EXPECT_EQ(repo.programs_ran(), std::vector<std::string>{});
  EXPECT_TRUE(testing::read_file(repo.index()) == index) << "the status read rewrote the index";

  std::filesystem::remove(repo.workspace() / "stray.txt");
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
// ends, a pipe nobody writes) is not copied: the guard answers at once and
// leaves git to meet it, refreshing nothing.
TEST(HostileGitReads, TheIndexIsCopiedOnlyWhenItIsARegularFile) {
  namespace fs = std::filesystem;
  const auto git_program = utils::resolve_git_binary();
  ASSERT_TRUE(git_program) << git_program.error();
  enum class Index { Regular, LinkToADevice, Pipe };
  for (auto kind : {Index::Regular, Index::LinkToADevice, Index::Pipe}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing::HostileRepo repo;
    if (kind != Index::Regular) {
      fs::remove(repo.index());
      if (kind == Index::LinkToADevice) fs::create_symlink("/dev/zero", repo.index());
      if (kind == Index::Pipe) {
        ASSERT_EQ(::mkfifo(repo.index().c_str(), 0600), 0);
      }
    }
    process::RunOptions run{.argv = {git_program->string(), "diff"}, .cwd = repo.workspace()};
    auto guarded = guard_repository_read(run);
    ASSERT_TRUE(guarded) << guarded.error();
    const auto& env = *run.env;
    const auto flag = std::ranges::find(run.argv, "diff.autoRefreshIndex=false") != run.argv.end();
    if (kind != Index::Regular) {
      EXPECT_EQ(guarded->private_index, nullptr);
      EXPECT_FALSE(env.contains("GIT_INDEX_FILE"));
      EXPECT_TRUE(flag);
      continue;
    }
    ASSERT_NE(guarded->private_index, nullptr);
    ASSERT_TRUE(env.contains("GIT_INDEX_FILE"));
    const fs::path copy = env.at("GIT_INDEX_FILE");
    EXPECT_EQ(testing::read_file(copy), testing::read_file(repo.index()));
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(repo.index()));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(flag);
    // The copy goes with the read.
    guarded->private_index.reset();
    EXPECT_FALSE(fs::exists(copy.parent_path()));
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
