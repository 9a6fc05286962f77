#pragma once
// The real desktop program as a person meets it before any agent is signed
// in: claude is the default agent and answers its version check (a fake
// claude), which is all adding a workspace asks of it; and a folder added as
// a workspace from the page, as a person adds one.
//
//   ClaudeProgramFixture f;
//   ASSERT_TRUE(f.program);
//   ASSERT_TRUE(f.wait_for_page());
//   PageDriver page(f);
//   ASSERT_TRUE(add_workspace_from_page(page, repo.path()));

#include <gtest/gtest.h>

#include <filesystem>

#include "page_driver.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/fake_bin.h"
#include "types/app_settings.h"

namespace tolvex::testing {

// The fake claude, made before the program starts and removed after it ends.
struct FakeClaudeBin {
  FakeBin bin;
  std::filesystem::path claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
};

struct ClaudeProgramFixture : FakeClaudeBin, ProgramFixture {
  ClaudeProgramFixture() {
    if (!program) return;
    program->state()->app_settings.with([&](types::AppSettings& s) {
      s.claude_bin = claude.string();
      s.default_engine = "claude";
    });
  }
};

// Adds `folder` through the sidebar's Add workspace dialog; says which step
// failed, with what the page showed.
inline ::testing::AssertionResult add_workspace_from_page(PageDriver& page, const std::filesystem::path& folder) {
  auto failed = [&](const char* step) {
    return ::testing::AssertionFailure() << step << "; the page shows:\n" << page.evaluate("document.body.innerText");
  };
  if (!page.wait_for("navigation", "Workspaces")) return failed("no Workspaces sidebar");
  if (!page.click("button", "Add workspace", "navigation", "Workspaces")) return failed("no Add workspace button");
  if (!page.fill("textbox", "Folder path", folder.string(), "dialog", "Add workspace"))
    return failed("no Folder path field in the Add workspace dialog");
  if (!page.click("button", "Add", "dialog", "Add workspace")) return failed("no Add button in the dialog");
  return ::testing::AssertionSuccess();
}

}  // namespace tolvex::testing
