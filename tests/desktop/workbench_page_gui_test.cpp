// The workbench in the real window: a person adds a folder as a workspace,
// makes a worktree of it, switches the language and removes both, through the
// page's own controls.
#include <gtest/gtest.h>

#include "page_driver.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

TEST(WorkbenchPage, AddAWorkspaceMakeAWorktreeAndRemoveThem) {
  // A worktree starts the workspace's Codex app-server.
  TOLVEX_REQUIRE_PEER(codex, "codex");
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.must_git({"add", "."});
  repo.must_git({"commit", "-q", "-m", "first"});
  TempDir origin;
  repo.must_git({"init", "--bare", "-q", origin.path().string()});
  repo.must_git({"remote", "add", "origin", origin.path().string()});
  repo.must_git({"push", "-q", "origin", "main"});
  // Claude is the default engine: a workspace is added once its program answers.
  FakeBin bin;
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");

  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // Codex's own home, whose provider nothing answers: the handshake needs no model.
  f.home.write("home/.codex/config.toml",
               "model = \"gpt-5.5\"\nmodel_provider = \"fake\"\n[model_providers.fake]\nname = \"Fake\"\n"
               "base_url = \"http://127.0.0.1:9/v1\"\nwire_api = \"responses\"\n");
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.codex_bin = codex.string();
    s.default_engine = "claude";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces")) << page.evaluate("document.body.innerText");
  // The page may be laid out before the window has its size: once it has it,
  // the workbench is laid out for that size, not for the narrow one it began at.
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("String(document.querySelector('.workbench')?.classList.contains('narrow') === matchMedia('(max-width: 760px)').matches)") == "true";
  })) << page.evaluate("`${innerWidth} ${document.querySelector('.workbench')?.className}`");
  EXPECT_EQ(page.evaluate("String(innerWidth > 760)"), "true");
  page.screenshot("empty");

  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.wait_for("button", name, "navigation", "Workspaces"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  for (const char* tab : {"Home", "Git", "Files", "Terminal"}) EXPECT_TRUE(page.wait_for("tab", tab, "tablist", name)) << tab;
  EXPECT_EQ(page.evaluate("document.title"), name + " — Vantiro Code");
  page.screenshot("added");

  // The panel lock: a locked Home tab asks for the password after a reload.
  ASSERT_TRUE(page.click("button", "Panel lock"));
  ASSERT_TRUE(page.click("menuitem", "Lock this panel"));
  ASSERT_TRUE(page.fill("password", "Password", "s3cret", "dialog", "Set a panel password"));
  ASSERT_TRUE(page.click("button", "Set password", "dialog", "Set a panel password"));
  ASSERT_TRUE(page.wait_gone("dialog", "Set a panel password"));
  ASSERT_TRUE(pump_until([&] {
    auto layout = f.raw_call("client_store_read", R"({"store":"layout"})");
    return layout.find(R"("lockedPanels":["home"])") != std::string::npos;
  }));
  ASSERT_TRUE(f.program->shell().reload("main"));
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(page.fill("password", "Password", "wrong", "form", "Locked panel"));
  ASSERT_TRUE(page.click("button", "Unlock", "form", "Locked panel"));
  ASSERT_TRUE(page.wait_for("alert", "That is not the password.", "form", "Locked panel"));
  page.screenshot("locked");
  ASSERT_TRUE(page.fill("password", "Password", "s3cret", "form", "Locked panel"));
  ASSERT_TRUE(page.click("button", "Unlock", "form", "Locked panel"));
  ASSERT_TRUE(page.wait_for("button", "New conversation"));
  ASSERT_TRUE(page.click("button", "Panel lock"));
  ASSERT_TRUE(page.click("menuitem", "Remove the lock"));

  // A worktree from the workspace's menu, nested under it.
  ASSERT_TRUE(page.click("button", "Actions for " + name, "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("menuitem", "New worktree"));
  ASSERT_TRUE(page.fill("textbox", "Branch", "feature-y", "dialog", "New worktree: " + name));
  ASSERT_TRUE(page.wait_for("textbox", "Start from (branch or commit)", "dialog", "New worktree: " + name));
  ASSERT_TRUE(page.click("button", "Create", "dialog", "New worktree: " + name));
  ASSERT_TRUE(page.wait_for("dialog", "Worktree created"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  page.screenshot("worktree");
  ASSERT_TRUE(page.click("button", "Close", "dialog", "Worktree created"));
  ASSERT_TRUE(page.wait_for("button", "feature-y", "list", "worktree of " + name));

  // Chinese, the native menu's labels included.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(page.wait_for("navigation", "工作区"));
  page.screenshot("chinese");
  ASSERT_TRUE(page.choose("语言", "en", "dialog", "设置"));
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  // Escape closes the dialog, as it does for a person at the keyboard.
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  ASSERT_TRUE(page.wait_gone("dialog", "Settings"));

  // Remove the worktree, then the workspace; each asks first.
  for (auto [target, asked] : {std::pair{std::string("feature-y"), "Remove worktree"}, std::pair{name, "Remove workspace"}}) {
    ASSERT_TRUE(page.click("button", "Actions for " + target, "navigation", "Workspaces")) << target;
    ASSERT_TRUE(page.click("menuitem", "Remove")) << target;
    ASSERT_TRUE(page.click("button", "Remove", "dialog", asked)) << target;
    ASSERT_TRUE(page.wait_gone("button", target, "navigation", "Workspaces")) << target;
  }
  page.screenshot("removed");
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "README.md")) << "removing a workspace keeps its folder";
}

}  // namespace
}  // namespace tolvex::testing
