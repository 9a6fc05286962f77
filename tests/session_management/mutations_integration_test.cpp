// Archive, folders and deletion through the program's command table, over
// copies of logs the real agents wrote, with the real opencode deleting.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "engine/engine_types.h"
#include "engine/manager.h"
#include "session_logs/log_scan.h"
#include "session_management/metadata_store.h"
#include "session_management/catalog_build.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The recorded trees are shared, so they are only read here; the deletions work on the copies made
// in SetUp.
const testing::AgentLogTrees& log_trees_for_changes() { return testing::shared_agent_log_trees(); }

// Counts regular files at any depth. The extension must match whole, so .json does not take in
// .jsonl and the Gemini count needs both calls. A missing root throws.
std::size_t files_below(const fs::path& root, std::string_view ext) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ext) ++n;
  return n;
}

// Each test gets its own home, copies of the agents' files and a new program over them. Members
// are built in the order written and destroyed in reverse: copies needs home first, and program
// goes before the home it works in.
struct CatalogChanges : ::testing::Test {
  testing::TempHome home;
  std::unique_ptr<testing::ProgramDispatcher> program;
  fs::path alpha = log_trees_for_changes().workspaces.at(0);
  fs::path copies = home.root() / "agents";

  void SetUp() override {
    TOLVEX_REQUIRE_PEER(opencode, "opencode");
    // The deletions change the agents' files: each test works on copies.
    fs::create_directories(copies);
    for (const auto* agent : {"codex", "claude", "gemini"})
      fs::copy(log_trees_for_changes().agent(agent).home, copies / agent, fs::copy_options::recursive);
    fs::copy(log_trees_for_changes().agent("opencode").data, copies / "opencode-data", fs::copy_options::recursive);
    // The overrides sit at different depths: Codex and Claude get their dot folder itself, Gemini
    // the folder above .gemini, and opencode the folder that stands for XDG_DATA_HOME.
    env::set_override("CODEX_HOME", (copies / "codex" / ".codex").string());
    env::set_override("CLAUDE_HOME", (copies / "claude" / ".claude").string());
    env::set_override("GEMINI_CLI_HOME", (copies / "gemini").string());
    env::set_override("XDG_DATA_HOME", (copies / "opencode-data").string());
    // The caches belong to the process, not to a test, so rows read from an earlier test's copies
    // have to go before the program lists anything.
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();

    program = std::make_unique<testing::ProgramDispatcher>(home);
    auto& state = *program->state;
    state.app_settings.with([](auto& s) { s.opencode_enabled = true; });
    state.engine_manager = std::make_shared<engine::EngineManager>();
    state.engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                            engine::EngineConfig{.bin_path = opencode.string()});
    state.workspaces.with([&](storage::WorkspaceMap& map) {
      map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "Alpha", .path = alpha.string()};
    });
  }

  // A failed command is reported but does not stop the test: the null JSON returned reads as
  // empty, which is why result sizes are asserted before rows are used.
  json call(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? testing::json_of(answer->text()) : json();
  }

  // The newest listed session of each engine.
  std::map<std::string, json> newest_by_engine(const json& query = json::object()) {
    // Only the first row of each engine is kept, so this gives the newest only because the listing
    // comes newest first.
    std::map<std::string, json> out;
    auto page = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", query}});
    for (const auto& e : page["data"]) out.try_emplace(e["engine"].get<std::string>(), e);
    return out;
  }

  // Reads the store itself, not a command's answer, so a check sees what was kept on disk.
  session_management::WorkspaceSessionCatalogMetadata metadata() {
    return *session_management::read_catalog_metadata(program->state->storage_path, "alpha");
  }
};

TEST_F(CatalogChanges, ArchiveUnarchiveKeepsTheFolderAndEvidenceNamesEveryForm) {
  auto sessions = newest_by_engine();
  ASSERT_EQ(sessions.size(), 4u);
  std::string claude = sessions["claude"]["sessionId"], codex = sessions["codex"]["sessionId"];
  auto folder = call("create_workspace_session_folder", {{"workspaceId", "alpha"}, {"name", "Kept"}})["folder"]["id"];
  auto assigned = call("assign_workspace_session_folder",
                       {{"workspaceId", "alpha"}, {"sessionId", claude}, {"folderId", folder}});
  EXPECT_EQ(assigned, (json{{"sessionId", claude}, {"folderId", folder}}));

  // One call mixes a plain id, one with a leading blank and a shared one. Each gets its own
  // result: the blank is trimmed in the answer, and refusing shared:x leaves the other two
  // archived with one common time.
  auto archived = call("archive_workspace_sessions", {{"workspaceId", "alpha"}, {"sessionIds", {claude, " " + codex, "shared:x"}}});
  ASSERT_EQ(archived["results"].size(), 3u);
  EXPECT_TRUE(archived["results"][0]["ok"]);
  EXPECT_EQ(archived["results"][0]["archivedAt"], archived["results"][1]["archivedAt"]);
  EXPECT_EQ(archived["results"][1]["sessionId"], codex);
  EXPECT_EQ(archived["results"][2]["code"], "UNSUPPORTED_SHARED_SESSION");
  EXPECT_EQ(newest_by_engine()["claude"]["sessionId"] == claude, false);  // the active list hides it

  auto evidence = call("list_workspace_session_archive_evidence", {{"workspaceId", "alpha"}});
  // The first 7 characters are the engine's name and its colon. Codex ids are listed bare, so for
  // them the check below adds the prefix instead.
  std::string raw_claude = claude.substr(7);
  for (const auto& key : {claude, raw_claude, "claude:alpha:" + raw_claude, codex, "codex:" + codex})
    EXPECT_TRUE(evidence["archivedAtBySessionId"].contains(key)) << key << " " << evidence;
  // Two candidates for the two archived sessions, although at least five keys came back; the
  // refused shared:x adds none.
  EXPECT_EQ(evidence["sourceStatuses"][0]["scannedCandidates"], 2);

  // The answers keep the request's order, resolved or not.
  std::string gemini = sessions["gemini"]["sessionId"];
  // The unresolvable id sits in the middle, so an answer that grouped failures at the end would
  // show. The Gemini session was never archived, which has a code of its own.
  auto unarchived = call("unarchive_workspace_sessions",
                         {{"workspaceId", "alpha"}, {"sessionIds", {claude, "claude:nope", gemini}}});
  const std::pair<std::string, const char*> expected[] = {
      {claude, nullptr}, {"claude:nope", "OWNER_WORKSPACE_UNRESOLVED"}, {gemini, "NOT_ARCHIVED"}};
  ASSERT_EQ(unarchived["results"].size(), std::size(expected)) << unarchived;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& result = unarchived["results"][i];
    EXPECT_EQ(result["sessionId"], expected[i].first) << i << " " << unarchived;
    if (expected[i].second)
      EXPECT_EQ(result["code"], expected[i].second) << i;
    else
      EXPECT_TRUE(result["ok"]) << i;
  }
  auto after = newest_by_engine();
  EXPECT_EQ(after["claude"]["sessionId"], claude);
  EXPECT_EQ(after["claude"]["folderId"], folder);  // unarchive keeps the folder

  // codex is named twice but answered once, so three ids give two results. Being archived does not
  // keep it from getting a folder.
  auto batch = call("assign_workspace_session_folders",
                    {{"workspaceId", "alpha"}, {"sessionIds", {codex, codex, "gemini:nope"}}, {"folderId", folder}});
  ASSERT_EQ(batch["results"].size(), 2u);
  EXPECT_EQ(batch["results"][0]["code"], "FOLDER_ASSIGNED");
  EXPECT_EQ(batch["results"][1]["code"], "SESSION_NOT_IN_WORKSPACE_SCOPE");
  auto summary = call("get_workspace_session_projection_summary", {{"workspaceId", "alpha"}});
  EXPECT_EQ(summary["folderCountsById"][folder.get<std::string>()], 1);  // the codex one is archived
}

TEST_F(CatalogChanges, OneDeleteOverAllFourEnginesAnOrphanAndASharedId) {
  auto sessions = newest_by_engine();
  ASSERT_EQ(sessions.size(), 4u);
  // The paths are taken now, since the rows are gone after the delete.
  fs::path codex_file = sessions["codex"]["physicalPath"].get<std::string>();
  fs::path claude_file = sessions["claude"]["physicalPath"].get<std::string>();
  // Gemini's removal is checked by counting: the total over both extensions must fall by exactly
  // one.
  auto gemini_chats = files_below(copies / "gemini" / ".gemini" / "tmp", ".jsonl") +
                      files_below(copies / "gemini" / ".gemini" / "tmp", ".json");
  ASSERT_TRUE(fs::exists(codex_file) && fs::exists(claude_file));

  std::string opencode = sessions["opencode"]["sessionId"];
  // Gives the opencode session metadata of its own, so that the empty map at the end shows the
  // delete cleared it.
  ASSERT_TRUE(program->call("record_auto_session_metadata",
                            {{"workspaceId", "alpha"},
                             {"sessionId", opencode},
                             {"metadata", {{"sessionPurpose", "p"}, {"visibility", "user-visible"},
                                           {"ownerFeature", "o"}, {"createdBy", "system"}}}}));
  // ghost has no log, so its archive time is written straight into the store. The stored key is
  // codex:alpha:ghost, while the delete below names it by the bare id.
  ASSERT_TRUE(session_management::change_catalog_metadata(
      program->state->storage_path, "alpha", [](session_management::WorkspaceSessionCatalogMetadata& m) -> Status {
        m.archived_at_by_session_id["codex:alpha:ghost"] = 5;
        return {};
      }));
  auto listed_ghost = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", {{"status", "archived"}}}});
  // Nothing else is archived in this test's own home, so the single row is the ghost.
  ASSERT_EQ(listed_ghost["data"].size(), 1u) << listed_ghost;
  EXPECT_EQ(listed_ghost["data"][0]["title"], "Missing session");

  std::vector<std::string> ids{sessions["codex"]["sessionId"], sessions["claude"]["sessionId"],
                               sessions["gemini"]["sessionId"], opencode, "ghost", "shared:x", "claude:nope"};
  auto deleted = call("delete_workspace_sessions", {{"workspaceId", "alpha"}, {"sessionIds", ids}});
  std::vector<std::string> codes;
  for (const auto& r : deleted["results"]) codes.push_back(r.value("code", ""));
  // Codes line up with ids by position. ghost has no file to delete and is settled by removing its
  // metadata, while shared:x and claude:nope are refused without stopping the batch.
  EXPECT_EQ(codes, (std::vector<std::string>{"DELETED", "DELETED", "DELETED", "DELETED", "ALREADY_MISSING_CLEANED",
                                             "UNSUPPORTED", "OWNER_WORKSPACE_UNRESOLVED"}))
      << deleted;
  EXPECT_EQ(deleted["results"][4]["deletedFromDisk"], false);
  EXPECT_FALSE(fs::exists(codex_file));
  EXPECT_FALSE(fs::exists(claude_file));
  EXPECT_EQ(files_below(copies / "gemini" / ".gemini" / "tmp", ".jsonl") +
                files_below(copies / "gemini" / ".gemini" / "tmp", ".json"),
            gemini_chats - 1);
  auto m = metadata();
  EXPECT_TRUE(m.archived_at_by_session_id.empty());
  EXPECT_TRUE(m.auto_session_by_session_id.empty());

  // Status all takes in archived rows too, so a deleted session that came back as a missing one
  // would be seen.
  auto left = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", {{"status", "all"}}}});
  for (const auto& e : left["data"])
    EXPECT_EQ(std::ranges::find(ids, e["sessionId"].get<std::string>()), ids.end()) << e;
  EXPECT_EQ(left["data"].size(), 4u);
}

}  // namespace
}  // namespace tolvex
