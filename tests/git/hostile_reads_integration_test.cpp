// The panel's reads against a repository whose own config and attributes
// name programs (core.fsmonitor, a diff driver's command and textconv, a
// filter's clean and smudge): no read runs one, and the user's own staging
// still runs git as git would.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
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
