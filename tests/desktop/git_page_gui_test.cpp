// The Git tab in the real window: a file an agent wrote shows up, a person
// stages it, asks for a written message (which needs Codex), commits it with
// a typed message and pushes it; the bare remote has the commit.
#include <gtest/gtest.h>

#include "claude_program.h"
#include "page_driver.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

TEST(GitPage, StageCommitAndPushAnAgentsChange) {
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.must_git({"add", "."});
  repo.must_git({"commit", "-q", "-m", "first"});
  TempDir origin;
  repo.must_git({"init", "--bare", "-q", origin.path().string()});
  repo.must_git({"remote", "add", "origin", origin.path().string()});
  repo.must_git({"push", "-q", "-u", "origin", "main"});
  // Claude is the default engine: a workspace is added once its program answers.
  ClaudeProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.click("tab", "Git", "tablist", name));
  ASSERT_TRUE(page.wait_for("button", "Commit"));

  repo.write("notes.txt", "what the agent wrote\n");
  ASSERT_TRUE(page.wait_for("listitem", "notes.txt", "list", "Changes")) << page.evaluate("document.body.innerText");
  // The file's button is named by what it shows: git's letter and the name.
  ASSERT_TRUE(page.click("button", "U notes.txt", "listitem", "notes.txt"));
  ASSERT_TRUE(page.wait_for("region", "Diff of notes.txt"));
  page.screenshot("change");
  ASSERT_TRUE(page.click("button", "Stage", "listitem", "notes.txt"));
  ASSERT_TRUE(page.wait_for("button", "Unstage", "listitem", "notes.txt"));
  // A Claude workspace has no Codex to write the message: the page says so in
  // words and offers the way to set Codex up.
  ASSERT_TRUE(page.click("button", "Write message"));
  ASSERT_TRUE(page.wait_for("button", "Set up Codex (Settings → Agents)")) << page.evaluate("document.body.innerText");
  EXPECT_NE(page.evaluate("document.body.innerText").find("The commit message is written by Codex"), std::string::npos);
  page.screenshot("write-message-needs-codex");
  ASSERT_TRUE(page.fill("textbox", "Commit message", "Add the agent's notes"));
  ASSERT_TRUE(page.click("button", "Commit"));
  ASSERT_TRUE(page.wait_gone("listitem", "notes.txt", "list", "Changes"));
  EXPECT_EQ(repo.must_git({"log", "-1", "--format=%s"}), "Add the agent's notes");

  ASSERT_TRUE(page.click("button", "Push"));
  ASSERT_TRUE(page.wait_for("listitem", "Add the agent's notes", "list", "Commits to push"));
  page.screenshot("push-preview");
  ASSERT_TRUE(page.click("button", "Push", "dialog", "Push"));
  ASSERT_TRUE(page.wait_gone("dialog", "Push"));
  EXPECT_EQ(repo.must_git({"--git-dir", origin.path().string(), "log", "-1", "--format=%s", "main"}),
            "Add the agent's notes");
  page.screenshot("pushed");
}

}  // namespace
}  // namespace tolvex::testing
