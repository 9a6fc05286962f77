// Settings → Agents → Account in the real window for a person whose
// workspace converses with Claude: the Codex account's limits, which only a
// running Codex can read, are said in words with the reason beside, not as
// the answer's raw fields.
#include <gtest/gtest.h>

#include "page_driver.h"
#include "state/app_state.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

TEST(SettingsPageAccount, AnUnreadableCodexAccountIsSaidInWords) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  TempDir work;
  {
    storage::WorkspaceMap map;
    types::WorkspaceEntry entry{.id = "claude-ws", .name = "claude-ws", .path = work.path().string()};
    entry.settings.engine_type = "claude";
    map["claude-ws"] = entry;
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Agents", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("status", "Account", "dialog", "Settings"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  auto text = page.evaluate("document.querySelector('[role=status][aria-label=Account]')?.innerText ?? ''");
  EXPECT_NE(text.find("The Codex account's details and limits are read through a workspace's running Codex, and claude-ws has none"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("degraded"), std::string::npos) << text;
  page.screenshot("account-unreadable");
}

}  // namespace
}  // namespace tolvex::testing
