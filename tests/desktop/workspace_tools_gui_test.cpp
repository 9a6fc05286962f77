// The workspace tools of a workspace's front page in the real window: a
// program run in the workspace folder with its output shown, and a worktree
// whose branch is renamed here and on its bare remote and whose uncommitted
// work is carried over to its parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"
#include "shell_fixture.h"
#include "support/waits.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

std::string git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-c", "user.email=t@example.com", "-c", "user.name=T"});
  auto done = process::run({.argv = args, .cwd = dir.string()}, hang_deadline());
  EXPECT_TRUE(done && done->status.success()) << (done ? done->stderr_text : std::string(done.error()));
  return done ? done->stdout_text : std::string();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WorkspaceToolsPage, ACommandRunsAndAWorktreeIsRenamedAndCarriedOver) {
  TempDir root;
  const fs::path remote = root.path() / "remote.git";
  const fs::path repo = root.path() / "repo";
  const fs::path tree = root.path() / "repo-feature";
  fs::create_directories(repo);
  git(root.path(), {"init", "-q", "--bare", remote.string()});
  git(repo, {"init", "-q", "-b", "main"});
  { std::ofstream(repo / "notes.txt") << "first\n"; }
  git(repo, {"add", "."});
  git(repo, {"commit", "-q", "-m", "first"});
  git(repo, {"remote", "add", "origin", remote.string()});
  git(repo, {"push", "-q", "origin", "main"});
  git(repo, {"worktree", "add", "-q", "-b", "feature", tree.string()});
  git(tree, {"push", "-q", "-u", "origin", "feature"});

  ProgramFixture f;
  ASSERT_TRUE(f.program);
  {
    storage::WorkspaceMap map;
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "repo", .path = repo.string()};
    map["w2"] = types::WorkspaceEntry{.id = "w2",
                                      .name = "feature",
                                      .path = tree.string(),
                                      .kind = types::WorkspaceKind::Worktree,
                                      .parent_id = "w1",
                                      .worktree = types::WorktreeInfo{.branch = "feature"}};
    // The list on disk as the program would have written it: a change of
    // one entry is written onto the file's list.
    ASSERT_TRUE(storage::write_workspaces(f.program->state()->storage_path, {map["w1"], map["w2"]}));
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "repo", "navigation", "Workspaces"));

  // A program in the workspace folder, its output and its exit code.
  ASSERT_TRUE(page.fill("textbox", "Command", "git log --format=%s", "form", "Run a command"));
  ASSERT_TRUE(page.click("button", "Run", "form", "Run a command"));
  ASSERT_TRUE(page.wait_for("status", "The command succeeded.", "form", "Run a command"));
  EXPECT_NE(page.evaluate("document.querySelector('[aria-label=\"Standard output\"]')?.textContent ?? ''").find("first"),
            std::string::npos);
  ASSERT_TRUE(page.fill("textbox", "Command", "git rev-parse no-such-ref", "form", "Run a command"));
  ASSERT_TRUE(page.click("button", "Run", "form", "Run a command"));
  ASSERT_TRUE(page.wait_for("status", "The command failed with exit code 128.", "form", "Run a command"));
  page.screenshot("command-output");

  // The worktree's branch renamed, on its remote too.
  ASSERT_TRUE(page.click("button", "feature", "region", "Worktrees"));
  ASSERT_TRUE(page.fill("textbox", "Branch of this worktree", "feature-renamed", "form", "Rename the branch"));
  ASSERT_TRUE(page.click("checkbox", "Rename it on the remote too", "form", "Rename the branch"));
  ASSERT_TRUE(page.click("button", "Rename the branch", "form", "Rename the branch"));
  ASSERT_TRUE(pump_until([&] {
    auto listed = f.page_call("list_workspaces", nlohmann::json::object());
    for (const auto& w : listed)
      if (w["id"] == "w2" && w["worktree"].is_object() && w["worktree"]["branch"] == "feature-renamed") return true;
    return false;
  }));
  // The remote holds the new name, and the old one is gone from it.
  ASSERT_TRUE(pump_until([&] {
    return git(remote, {"branch", "--list", "feature-renamed"}) != "" && git(remote, {"branch", "--list", "feature"}) == "";
  })) << page.evaluate("[...document.querySelectorAll('[role=alert]')].map(e => e.textContent).join(' | ')");

  // Its uncommitted work carried over to the parent, asked first.
  fs::path worktree_path;
  for (const auto& w : f.page_call("list_workspaces", nlohmann::json::object()))
    if (w["id"] == "w2") worktree_path = w["path"].get<std::string>();
  ASSERT_FALSE(worktree_path.empty());
  { std::ofstream(worktree_path / "notes.txt") << "first\nfrom the worktree\n"; }
  ASSERT_TRUE(page.click("button", "Carry the changes over to repo", "region", "Workspace tools"));
  ASSERT_TRUE(page.wait_for("dialog", "Carry the changes over?"));
  EXPECT_EQ(read_text(repo / "notes.txt"), "first\n") << "nothing moves before the answer";
  ASSERT_TRUE(page.click("button", "Carry over", "dialog", "Carry the changes over?"));
  ASSERT_TRUE(page.wait_gone("dialog", "Carry the changes over?"));
  EXPECT_EQ(read_text(repo / "notes.txt"), "first\nfrom the worktree\n");
  page.screenshot("worktree-tools");
}

}  // namespace
}  // namespace tolvex::testing
