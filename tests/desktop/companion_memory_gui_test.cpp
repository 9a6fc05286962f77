// Project memory in the real window: its settings changed in the Memory
// tool, a Claude turn captured on its own when it ends (request, answer and
// thinking as the mode says), the memory opened whole, and a workspace set
// to never capture keeps nothing of the next turn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "claude_program.h"
#include "core/env.h"
#include "page_driver.h"
#include "project_memory/store.h"
#include "state/app_state.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

std::string memory_text(PageDriver& page, const std::string& role, const std::string& name) {
  return page.evaluate("(window.__driver.find(" + json_text(nlohmann::json(role)) + ", " + json_text(nlohmann::json(name)) +
                       ")?.innerText ?? '').replace(/\\s+/g, ' ')");
}

bool memory_wait(PageDriver& page, const std::string& role, const std::string& name, const std::string& part) {
  return pump_until([&] { return memory_text(page, role, name).find(part) != std::string::npos; });
}

TEST(CompanionMemory, ATurnIsCapturedWhenItEndsAndOpensWhole) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  env::ScopedOverrides saved;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
    // The suite runs as root, where claude refuses to skip its permission
    // checks: conversations start in the agent's own access mode.
    s.default_access_mode = "current";
  });
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  // The page read its settings while it started; a reload takes the ones set above.
  ASSERT_TRUE(page.reload());
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));

  // The mode chosen in the Memory tool is kept by the native side.
  ASSERT_TRUE(page.click("button", "Memory", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Memory settings"));
  ASSERT_TRUE(page.choose("What a captured turn keeps", "requests", "form", "Memory settings"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Memory settings"));
  ASSERT_TRUE(page.wait_for("status", "Memory settings saved.", "form", "Memory settings"));
  EXPECT_EQ(f.page_call("project_memory_get_settings", nlohmann::json::object())["captureMode"], "requests");
  ASSERT_TRUE(page.choose("What a captured turn keeps", "balanced", "form", "Memory settings"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Memory settings"));
  ASSERT_TRUE(pump_until([&] {
    return f.page_call("project_memory_get_settings", nlohmann::json::object())["captureMode"] == "balanced";
  }));
  page.screenshot("memory-settings");

  // A turn ends: its request and answer become one memory.
  model.enqueue(ModelReply::say({"The login form posts ", "to /auth instead of /login."}));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.fill("textbox", "Message", "Why does the login page fail to sign users in?"));
  ASSERT_TRUE(page.click("button", "Send"));
  ASSERT_TRUE(page.wait_gone("button", "Stop"));
  const auto workspace_id = f.page_call("list_workspaces", nlohmann::json::object())[0]["id"];
  nlohmann::json item;
  ASSERT_TRUE(pump_until([&] {
    auto list = f.page_call("project_memory_list", {{"workspaceId", workspace_id}});
    if (!list.is_object() || list["items"].empty()) return false;
    item = list["items"][0];
    return !item["assistantResponse"].is_null();
  })) << item.dump();
  EXPECT_EQ(item["userInput"], "Why does the login page fail to sign users in?");
  EXPECT_EQ(item["assistantResponse"], "The login form posts to /auth instead of /login.");
  EXPECT_EQ(item["recordKind"], "conversation_turn");

  // Opened whole from the Memory tool.
  ASSERT_TRUE(page.click("tab", "Memory", "tablist", name));
  const std::string title = item["title"];
  ASSERT_TRUE(page.click("button", "Open " + title)) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.wait_for("dialog", title));
  EXPECT_TRUE(memory_wait(page, "region", "Agent", "The login form posts to /auth instead of /login.")) << memory_text(page, "dialog", title);
  EXPECT_TRUE(memory_wait(page, "region", "You", "Why does the login page fail to sign users in?"));
  // Where it came from and what it is, in words rather than the stored keys.
  EXPECT_TRUE(memory_wait(page, "dialog", title, "Conversation turn · Claude")) << memory_text(page, "dialog", title);
  EXPECT_EQ(memory_text(page, "dialog", title).find("conversation_turn"), std::string::npos);
  EXPECT_TRUE(memory_wait(page, "list", "Memory", "From Conversation turn")) << memory_text(page, "list", "Memory");
  EXPECT_EQ(memory_text(page, "list", "Memory").find("conversation_turn"), std::string::npos);
  page.screenshot("memory-opened");
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  ASSERT_TRUE(page.wait_gone("dialog", title));
}

// A turn kept twice (its request in one record, its answer in another, as a
// capture cut in two leaves it): Diagnostics in the Memory tool says what a
// repair would change, Repair fills the chosen record with the missing half,
// and a second look finds nothing left to repair.
TEST(CompanionMemory, DiagnosticsRepairATurnKeptInTwoHalves) {
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  ClaudeProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(add_workspace_from_page(page, repo.path()));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));
  std::string ws;
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
    for (const auto& [id, entry] : map)
      if (entry.path == repo.path().string()) ws = id;
  });
  ASSERT_FALSE(ws.empty());

  // The two halves, as a capture interrupted between them wrote them.
  auto folder = project_memory::workspace_dir_path(project_memory::memory_root(f.home.home() / ".tolvex"), ws, name).value();
  std::filesystem::create_directories(folder);
  auto half = [&](std::string id, std::optional<std::string> in, std::optional<std::string> out) {
    project_memory::ProjectMemoryItem r;
    r.id = std::move(id);
    r.workspace_id = ws;
    r.record_kind = project_memory::kConversationTurn;
    r.kind = "conversation";
    r.title = r.summary = r.clean_text = r.importance = r.fingerprint = "Why is the login slow?";
    r.source = project_memory::kConversationTurn;
    r.thread_id = "claude:th";
    r.turn_id = "turn-7";
    r.user_input = std::move(in);
    r.assistant_response = std::move(out);
    return r;
  };
  project_memory::DayFile pair;
  pair.items = {half("half-in", "Why is the login slow?", std::nullopt), half("half-out", std::nullopt, "It hashes twice.")};
  ASSERT_TRUE(project_memory::write_date_file(folder / "2026-12-01.json", pair));

  ASSERT_TRUE(page.click("button", "Memory", "navigation", "Tools"));
  ASSERT_TRUE(memory_wait(page, "list", "Memory", "Why is the login slow?"));
  ASSERT_TRUE(page.click("button", "Diagnostics"));
  const std::string diagnostics = "Diagnostics";
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "Duplicated turns: 1")) << memory_text(page, "region", diagnostics);
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "request only 1 · answer only 1")) << memory_text(page, "region", diagnostics);
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "1 record can be repaired (1 duplicated turns)."));
  // Looking changed nothing on disk.
  EXPECT_EQ(f.page_call("project_memory_get", {{"workspaceId", ws}, {"memoryId", "half-out"}})["userInput"], nullptr);
  page.screenshot("repairable");

  ASSERT_TRUE(page.click("button", "Repair", "region", diagnostics));
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "Repaired 1, left 0 as they were.")) << memory_text(page, "region", diagnostics);
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "complete 1"));
  EXPECT_TRUE(page.wait_gone("button", "Repair", "region", diagnostics));
  auto joined = f.page_call("project_memory_get", {{"workspaceId", ws}, {"memoryId", "half-out"}});
  EXPECT_EQ(joined["userInput"], "Why is the login slow?") << joined;
  EXPECT_EQ(joined["assistantResponse"], "It hashes twice.");
  // The other half stays where it was; asked again, nothing is left to repair.
  ASSERT_TRUE(page.click("button", "Diagnostics"));
  EXPECT_TRUE(memory_wait(page, "region", diagnostics, "0 records can be repaired (1 duplicated turns)."))
      << memory_text(page, "region", diagnostics);
  EXPECT_FALSE(page.evaluate("String(!!window.__driver.find('button', 'Repair'))") == "true");
  page.screenshot("repaired");
}

}  // namespace
}  // namespace tolvex::testing
