// The Gemini history over chats the real gemini wrote (tests/support/log_trees.h):
// through the command table, agreeing with the usage scan of the same chats.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/env.h"
#include "engine/gemini_history/chat_document.h"
#include "engine/gemini_history/chat_parsing.h"
#include "engine/gemini_history/chat_summary.h"
#include "engine/manager.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_scan.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine::gemini_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The tree is shared with other tests, so it must only be read. The test that deletes works on a
// copy.
const testing::GeneratedAgentTree& gemini_tree() { return testing::shared_agent_log_trees().agent("gemini"); }

// A failed call is recorded as a test failure but does not stop the test. The caller gets a null
// value, over which its loops run zero times.
json value_of(const command_registry::CommandAnswer& answer) {
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  return answer ? answer->to_value().value_or(json()) : json();
}

TEST(GeminiHistoryOverTrees, ListAndLoadAgreeWithTheChatsAndTheUsageScan) {
  const auto& tree = gemini_tree();
  testing::TempHome home;
  env::set_override("GEMINI_CLI_HOME", tree.home.string());
  // Scan results kept from an earlier test in this process could otherwise be returned in place of
  // this tree's chats.
  session_logs::clear_scan_caches();
  testing::ProgramDispatcher program(home);
  // Several sessions can share a workspace; the set makes the loop visit each workspace once.
  std::set<fs::path> workspaces;
  for (const auto& s : tree.sessions) workspaces.insert(s.workspace);
  ASSERT_FALSE(workspaces.empty());
  for (const auto& workspace : workspaces) {
    SCOPED_TRACE(workspace.string());
    auto rows = value_of(program.call("list_gemini_sessions", json{{"workspacePath", workspace.string()}}));
    std::set<std::string> expected, listed;
    for (const auto& s : tree.sessions) {
      if (s.workspace == workspace) expected.insert(s.id);
    }
    for (const auto& row : rows) listed.insert(row["sessionId"].get<std::string>());
    // Sets hide duplicates, so this proves only that the ids match. The size check against the
    // usage scan below would notice a chat listed twice.
    EXPECT_EQ(listed, expected);

    auto usage = local_usage::gemini_sessions::scan_gemini_session_summaries(workspace.string());
    ASSERT_TRUE(usage);
    ASSERT_EQ(usage->size(), rows.size());
    for (const auto& summary : *usage) {
      // Rows are matched by id because the two sources need not agree on order.
      auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r["sessionId"] == summary.session_id; });
      ASSERT_NE(row, rows.end()) << summary.session_id;
      // A scan result without a summary has to match an empty title, hence the empty default.
      EXPECT_EQ(summary.summary.value_or(""), (*row)["firstMessage"].get<std::string>());
    }

    for (const auto& s : tree.sessions) {
      if (s.workspace != workspace) continue;
      auto loaded = value_of(program.call("load_gemini_session", json{{"workspacePath", workspace.string()}, {"sessionId", s.id}}));
      int user_messages = 0;
      for (const auto& m : loaded["messages"]) {
        // Tool and reasoning rows are left aside; only real user messages are counted, which must
        // equal the turns the tree was generated with. Context counted by mistake would make the
        // number too high.
        if (m["role"] == "user" && m["kind"] == "message") ++user_messages;
        EXPECT_FALSE(m["text"].get<std::string>().starts_with("<session_context>"));
      }
      EXPECT_EQ(user_messages, s.turns) << s.id;
      EXPECT_TRUE(loaded["usage"].is_object()) << s.id;
      auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r["sessionId"] == s.id; });
      ASSERT_NE(row, rows.end());
      // The row counts context and replies too, so it must exceed the number of turns, not equal
      // it.
      EXPECT_EQ((*row)["messageCount"].get<int>() > s.turns, true);
    }
  }
}

// The list's fast row of each chat gemini wrote equals its document's row.
TEST(GeminiHistoryOverTrees, FastRowsEqualTheDocumentsRows) {
  const auto& tree = gemini_tree();
  auto files = testing::files_below(tree.home / ".gemini/tmp", ".jsonl");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    // The slow path reads and merges the whole chat and serves as the reference for the fast one.
    auto document = read_chat_document(path);
    ASSERT_TRUE(document) << path;
    auto fast = read_chat_summary(path, fs::file_size(path));
    ASSERT_TRUE(fast) << path;
    EXPECT_EQ(fast->context_only, is_context_only_chat(*document)) << path;
    // Compares the optionals whole, so a missing row must be missing on both sides. No chat is
    // skipped for lacking lastUpdated, so this relies on the generated chats having one; otherwise
    // the two rows could differ by the clock.
    EXPECT_EQ(fast->summary, parse_summary_from_value(path, *document)) << path;
  }
}

// A copy of the tree, found through homeDir in both of its forms.
TEST(GeminiHistoryOverTrees, DeleteRemovesOnlyThatChat) {
  const auto& tree = gemini_tree();
  testing::TempHome home;
  // The recursive copy creates its target folder but not that folder's parents, so "copy" has to
  // exist first.
  fs::create_directories(home.root() / "copy");
  fs::copy(tree.home / ".gemini", home.root() / "copy/.gemini", fs::copy_options::recursive);
  testing::ProgramDispatcher program(home);
  program.state->engine_manager = std::make_shared<EngineManager>();
  const auto& victim = tree.sessions.front();
  const std::string workspace = victim.workspace.string();
  // Counted only under the copy, before anything is deleted, so that the later count shows exactly
  // one file gone.
  std::size_t before = testing::files_below(home.root() / "copy", ".jsonl").size();
  // The parent folder and the .gemini folder itself must both lead to the chats. The second form
  // stays configured after the loop and is the one the delete uses.
  for (const char* form : {"copy", "copy/.gemini"}) {
    program.state->engine_manager->set_engine_config(EngineType::Gemini,
                                                     EngineConfig{.home_dir = (home.root() / form).string()});
    auto rows = value_of(program.call("list_gemini_sessions", json{{"workspacePath", workspace}}));
    EXPECT_FALSE(rows.empty()) << form;
  }
  ASSERT_TRUE(program.call("delete_gemini_session", json{{"workspacePath", workspace}, {"sessionId", victim.id}}));
  EXPECT_EQ(testing::files_below(home.root() / "copy", ".jsonl").size(), before - 1);
  for (const auto& row : value_of(program.call("list_gemini_sessions", json{{"workspacePath", workspace}})))
    EXPECT_NE(row["sessionId"], victim.id);
  // Delete removes one file per call, so "not found" here also relies on no second chat of this
  // workspace having the victim's id.
  EXPECT_EQ(program.call("load_gemini_session", json{{"workspacePath", workspace}, {"sessionId", victim.id}}).error(),
            "Gemini session not found: " + victim.id);
}

}  // namespace
}  // namespace tolvex::engine::gemini_history
