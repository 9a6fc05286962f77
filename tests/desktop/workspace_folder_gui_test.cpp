// What the window does for a workspace's folder and conversations beyond a
// browser's reach, driven as a person does in the real window: a moved
// folder found gone and the workspace pointed at its new place, its Claude
// transcript taken along; conversation sync turned on in Settings → Services
// with a token never written to disk, and a pass started from there; a named
// launch script run from Home with its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "claude_home/claude_home.h"
#include "page_driver.h"
#include "session_logs/paths.h"
#include "shell_fixture.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WorkspaceFolderPage, AMovedFolderIsRepointedSyncIsSetAndALaunchScriptRuns) {
  TempDir root;
  const fs::path before = root.path() / "fruits";
  const fs::path after = root.path() / "moved" / "fruits";
  fs::create_directories(after);
  { std::ofstream(after / "notes.txt") << "moved\n"; }

  ProgramFixture f;
  ASSERT_TRUE(f.program);
  auto projects = *claude_home::resolve_effective_claude_home() / "projects";
  const fs::path old_folder = projects / session_logs::encode_claude_project_path(before.string());
  fs::create_directories(old_folder);
  {
    std::ofstream(old_folder / "s1.jsonl")
        << R"({"type":"user","uuid":"u1","timestamp":"2026-01-01T00:00:01Z","cwd":")" << before.string()
        << R"(","sessionId":"s1","message":{"role":"user","content":"Name a red fruit."}})" << "\n";
  }
  {
    storage::WorkspaceMap map;
    types::WorkspaceEntry entry{.id = "w1", .name = "fruits", .path = before.string()};
    entry.settings.launch_scripts = std::vector<types::LaunchScriptEntry>{
        types::LaunchScriptEntry{.id = "l1", .script = "echo launched in $(basename \"$PWD\")", .icon = "▶", .label = "Greet"}};
    map["w1"] = entry;
    ASSERT_TRUE(storage::write_workspaces(f.program->state()->storage_path, {map["w1"]}));
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "fruits", "navigation", "Workspaces"));

  // The folder is gone: said above the tabs, and the workspace pointed at
  // the folder's new place; its transcript moves with it.
  const std::string notice = "The folder of fruits is gone: " + before.string();
  ASSERT_TRUE(page.wait_for("alert", notice));
  page.screenshot("folder-gone");
  ASSERT_TRUE(page.fill("textbox", "New place of the folder", after.string(), "alert", notice));
  ASSERT_TRUE(page.click("button", "Point here", "alert", notice));
  ASSERT_TRUE(page.wait_gone("alert", notice));
  const fs::path new_folder = projects / session_logs::encode_claude_project_path(after.string());
  EXPECT_TRUE(fs::exists(new_folder / "s1.jsonl"));
  EXPECT_FALSE(fs::exists(old_folder / "s1.jsonl"));
  EXPECT_NE(text_of(f.program->state()->storage_path).find(after.string()), std::string::npos);

  // A launch script of the workspace's settings runs from Home in its (new) folder.
  ASSERT_TRUE(page.click("button", "Run Greet", "region", "Named launch scripts"));
  ASSERT_TRUE(page.wait_for("status", "Greet ended.", "region", "Named launch scripts"));
  EXPECT_NE(page.evaluate("document.querySelector('[aria-label=\"Output of Greet\"]')?.textContent ?? ''").find("launched in fruits"),
            std::string::npos);
  page.screenshot("launch-script");

  // Conversation sync, set in Settings → Services: a token is asked for, the
  // pass started from there uploads the moved conversation, and the token is
  // in no file the program or the page wrote.
  LoopbackHttpServer service;
  service.set_fallback({.status = 200, .body = "{}"});
  // A narrow window folds the sidebar away once a workspace is chosen.
  if (page.evaluate("!!window.__driver.find('button', 'Show sidebar', '', '')") == "true") {
    ASSERT_TRUE(page.click("button", "Show sidebar"));
  }
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  const std::string form = "Conversation sync";
  ASSERT_TRUE(page.click("checkbox", "Upload the Claude conversations to my conversation service", "form", form));
  ASSERT_TRUE(page.fill("textbox", "Address of the service", service.url(), "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  ASSERT_TRUE(page.wait_for("alert", "Type the access token to turn the sync on.", "form", form));
  ASSERT_TRUE(page.fill("password", "Access token", "sync-secret-token", "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  ASSERT_TRUE(pump_until([&] { return page.evaluate("document.body.textContent.includes('The program holds a token for this run')") == "true"; }));
  ASSERT_TRUE(page.click("button", "Sync now", "form", form));
  ASSERT_TRUE(pump_until([&] {
    for (const auto& request : service.requests())
      if (request.method == "PUT" && request.path == "/conversations/s1") return true;
    return false;
  }));
  page.evaluate("document.querySelector('form[aria-label=\"Conversation sync\"]').scrollIntoView(), ''");
  page.screenshot("conversation-sync");
  for (const auto& file : fs::recursive_directory_iterator(f.program->state()->data_dir()))
    if (file.is_regular_file()) { EXPECT_EQ(text_of(file.path()).find("sync-secret-token"), std::string::npos) << file.path(); }
}

}  // namespace
}  // namespace tolvex::testing
