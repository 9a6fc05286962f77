// The project memory from the real program's page, for a registered
// workspace: settings, a turn captured in two halves, a note's life, a
// duplicate turn repaired, and what lands on disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/time.h"
#include "desktop/program_fixture.h"
#include "project_memory/store.h"
#include "state/app_state.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;
namespace pm = project_memory;

// The mask removes the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the expectation is recorded and the zeroed struct gives 0, which matches none of the
// modes expected below.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The steps build on one another: the first captures create the workspace folder that the
// hand-made pair is later written into, and the last checks read the file those captures left.
TEST(ProjectMemoryFromThePage, TurnsNotesRepairAndPrivateFiles) {
  // Declared before the fixture and so destroyed after it. The variable is also removed before the
  // fixture is built, so the program starts without it.
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  const std::string ws = "5eed0001-memory";
  tolvex::types::WorkspaceEntry entry;
  entry.id = ws;
  entry.name = "Memory App";
  entry.path = f.home.root().string();
  // Puts the workspace straight into the running program's state; no page call is made for it.
  f.program->state()->workspaces.with([&](tolvex::storage::WorkspaceMap& map) { map[ws] = entry; });

  auto settings = f.page_call("project_memory_get_settings", json::object());
  EXPECT_EQ(settings["desensitizeEnabled"], true);
  // The object just read is sent back whole with one value changed, because a settings object that
  // lacks any of its five keys is refused by the reader.
  settings["captureMode"] = "thorough";
  EXPECT_EQ(f.page_call("project_memory_update_settings", {{"settings", settings}})["captureMode"], "thorough");
  // Asks again, since the answer to the update alone could be an echo of what was sent.
  EXPECT_EQ(f.page_call("project_memory_get_settings", json::object())["captureMode"], "thorough");

  // A turn in two halves: the user's text captured, the answer created.
  const std::string token = "ghp_" + std::string(36, 'Q');
  auto user = f.page_call("project_memory_capture_auto",
                          {{"input", {{"workspaceId", ws}, {"text", "Why does CI use " + token + "?"},
                                      {"threadId", "th1"}, {"turnId", "turn1"}, {"workspaceName", "Memory App"}}}});
  // Names the same workspace, thread and turn as the capture but carries only the answer. Those
  // shared ids make it complete the existing record, so the id matches and the list holds one
  // item, not two.
  auto answer = f.page_call("project_memory_create",
                            {{"input", {{"workspaceId", ws}, {"threadId", "th1"}, {"turnId", "turn1"},
                                        {"assistantResponse", "It pushes releases."}, {"assistantMessageId", "am1"}}}});
  EXPECT_EQ(answer["id"], user["id"]);
  auto listed = f.page_call("project_memory_list", {{"workspaceId", ws}});
  ASSERT_EQ(listed["total"], 1);
  EXPECT_EQ(listed["items"][0]["assistantMessageId"], "am1");
  // Only the token is replaced; the words before it and the question mark after it stay.
  EXPECT_EQ(f.page_call("project_memory_get", {{"workspaceId", ws}, {"memoryId", user["id"]}})["userInput"],
            "Why does CI use [REDACTED:GITHUB_TOKEN]?");

  // A note: created, updated, found, deleted.
  auto note = f.page_call("project_memory_create", {{"input", {{"workspaceId", ws}, {"detail", "Releases are tagged"}}}});
  f.page_call("project_memory_update",
              {{"workspaceId", ws}, {"memoryId", note["id"]}, {"patch", {{"title", "Release tagging"}}}});
  // The match depends on the patch having been stored: the detail says "Releases are tagged", and
  // only the new title contains the phrase. The capitals show that case is ignored.
  auto found = f.page_call("project_memory_list", {{"workspaceId", ws}, {"query", "release TAGGING"}});
  ASSERT_EQ(found["total"], 1);
  EXPECT_EQ(found["items"][0]["id"], note["id"]);
  EXPECT_TRUE(f.page_call("project_memory_delete", {{"workspaceId", ws}, {"memoryId", note["id"]}}).is_null());
  EXPECT_EQ(f.page_call("project_memory_list", {{"workspaceId", ws}, {"query", "tagging"}})["total"], 0);

  // A duplicate pair made by hand: reported, then merged.
  auto root = f.home.home() / ".tolvex" / "project-memory";
  // The first value() opens the result and the second the optional folder, which exists because of
  // the records created above.
  auto folder = pm::resolve_workspace_dir(root, ws).value().value();
  // The two records differ only in id and in which text they hold. Sharing th2 and turn2 is what
  // makes them a duplicate pair, while the earlier turn uses other ids.
  auto half = [&](std::string id, std::optional<std::string> in, std::optional<std::string> out) {
    pm::ProjectMemoryItem r;
    r.id = std::move(id);
    r.workspace_id = ws;
    r.record_kind = pm::kConversationTurn;
    r.kind = "conversation";
    r.title = r.summary = r.clean_text = r.importance = r.fingerprint = "x";
    r.source = pm::kConversationTurn;
    r.thread_id = "th2";
    r.turn_id = "turn2";
    r.user_input = std::move(in);
    r.assistant_response = std::move(out);
    return r;
  };
  pm::DayFile pair;
  pair.items = {half("d1", "Question", std::nullopt), half("d2", std::nullopt, "Answer")};
  // Written directly to a day file, because creating the halves through the page would join them
  // at once, as happened with turn1.
  ASSERT_TRUE(pm::write_date_file(folder / "2024-01-01.json", pair));
  auto diagnostics = f.page_call("project_memory_diagnostics", {{"workspaceId", ws}});
  // One group only: turn1 is already a single record and is not reported.
  ASSERT_EQ(diagnostics["duplicateTurnGroups"].size(), 1u);
  EXPECT_EQ(diagnostics["duplicateTurnGroups"][0]["memoryIds"], json::array({"d1", "d2"}));
  // With dryRun false the merge is carried out. One group of two records counts as one fix.
  auto fixed = f.page_call("project_memory_reconcile", {{"workspaceId", ws}, {"dryRun", false}});
  EXPECT_EQ(fixed["fixedCount"], 1);
  // d2 began with only the answer, so finding the question in it proves that the halves were
  // joined.
  EXPECT_EQ(f.page_call("project_memory_get", {{"workspaceId", ws}, {"memoryId", "d2"}})["userInput"], "Question");

  // On disk: the token only redacted, a private file in a private folder.
  auto day = folder / (pm::today_str(now_ms()) + ".json");
  auto text = read_file(day);
  // Searches the whole file, so a copy of the token left in any field, such as a title or a
  // summary, would be found.
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_NE(text.find("[REDACTED:GITHUB_TOKEN]"), std::string::npos);
  EXPECT_EQ(mode_of(day), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(root), 0700u);
}

}  // namespace
}  // namespace tolvex::testing
