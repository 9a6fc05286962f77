// Finding the repositories below a workspace folder, the way the page asks
// for them.

#include <gtest/gtest.h>

#include <filesystem>

#include "git_utils/repository.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::json_text;

// A folder that counts as a repository for discovery: its `.git` folder.
void mark_repository(const std::filesystem::path& folder) { std::filesystem::create_directories(folder / ".git"); }

struct RootsWorkspace {
  testing::TempHome home;
  testing::GitRepo top;  // the workspace folder, itself a repository
  std::unique_ptr<testing::ProgramDispatcher> program;

  RootsWorkspace() {
    program = std::make_unique<testing::ProgramDispatcher>(home);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "w1";
    entry.path = top.path().string();
    entry.settings.git_root = "missing-sub";  // the walk ignores the git root
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }
  std::string roots(json args = json::object()) {
    args["workspaceId"] = "w1";
    auto answer = program->call("list_git_roots", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->text() : "";
  }
};

TEST(GitRoots, FindsNestedRepositoriesAndSkipsIgnoredHeavyAndLinkedFolders) {
  RootsWorkspace ws;
  const auto& root = ws.top.path();
  ws.top.write(".gitignore", "ignored/\n");
  mark_repository(root / "app");
  mark_repository(root / "app" / "plugin");  // nested below a repository
  ws.top.write("wt/.git", "gitdir: /elsewhere\n");  // a linked worktree
  mark_repository(root / ".hidden" / "repo");
  for (const char* heavy : {"node_modules", "dist", "target", "release-artifacts"}) {
    mark_repository(root / heavy / "pkg");
  }
  mark_repository(root / "ignored" / "repo");
  mark_repository(root / "a" / "b" / "deep");  // level 3
  mark_repository(root / "a" / "b" / "c" / "d" / "e" / "six");  // level 6
  mark_repository(root / "a" / "b" / "c" / "d" / "e" / "f" / "seven");  // level 7
  std::filesystem::create_directory_symlink(root / "app", root / "link");

  EXPECT_EQ(ws.roots(), R"([".hidden/repo","app","app/plugin","wt"])");
  EXPECT_EQ(ws.roots({{"depth", 0}}), R"(["app","wt"])");
  EXPECT_EQ(ws.roots({{"depth", 3}}), R"([".hidden/repo","a/b/deep","app","app/plugin","wt"])");
  EXPECT_EQ(ws.roots({{"depth", 10}}), R"([".hidden/repo","a/b/c/d/e/six","a/b/deep","app","app/plugin","wt"])");
}

TEST(GitRoots, StopsAtTheLimitAndSortsWhatItFound) {
  RootsWorkspace ws;
  for (int i = 0; i < 201; ++i) mark_repository(ws.top.path() / ("r" + std::to_string(i)));
  auto found = testing::json_of(ws.roots());
  ASSERT_EQ(found.size(), 200u);
  auto names = found.get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  EXPECT_TRUE(git_utils::list_git_roots(ws.top.path() / "nowhere", 2, 200).empty());
  EXPECT_EQ(git_utils::list_git_roots(ws.top.path(), 1, 3).size(), 3u);
}

TEST(GitRoots, RemoteModeForwardsTheDepthAsReceived) {
  testing::TempHome home;
  json sent;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view, const json& params) -> Result<json> {
      sent = params;
      return json::array({"x"});
    };
  });
  auto answer = program.call("list_git_roots", json{{"workspaceId", "ghost"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(), R"(["x"])");
  EXPECT_EQ(json_text(sent), R"({"depth":null,"workspaceId":"ghost"})");
}

}  // namespace
}  // namespace tolvex::git
