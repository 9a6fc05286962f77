// The agent store: normalising and validation, listing order, the selection,
// updates that add and remove keys, export and import, and a store file that
// does not parse.

#include "assistant_resources/agents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <nlohmann/json.hpp>

#include "assistant_resources/agent_transfer.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::assistant_resources {
namespace {

using nlohmann::json;
using testing::json_of;

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

class AgentsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home_.home() / ".tolvex" / "agent.json"; }
  void write_store(std::string_view text) const { testing::write_file(file(), text); }
  json stored() const { return json_of(testing::read_file(file())); }
  static AgentConfig agent(std::string id, std::string name, std::optional<std::int64_t> at = std::nullopt) {
    return AgentConfig{.id = std::move(id), .name = std::move(name), .created_at = at};
  }

  testing::TempHome home_;
};

TEST_F(AgentsTest, MissingOrBlankFileIsAnEmptyStoreAndNothingIsCreated) {
  EXPECT_TRUE(MUST(agent_list()).empty());
  auto selected = MUST(agent_get_selected());
  EXPECT_EQ(types::to_answer_form(selected), R"({"selectedAgentId":null,"agent":null})");
  EXPECT_FALSE(std::filesystem::exists(file()));
  write_store("  \n\t\n");
  EXPECT_TRUE(MUST(agent_list()).empty());
}

TEST_F(AgentsTest, ValidationTable) {
  struct Case {
    std::string name;
    std::optional<std::string> prompt;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {repeat("a", 20), std::nullopt, ""},
      {repeat("a", 21), std::nullopt, "Agent name must be 1-20 characters"},
      {repeat("\u6f22", 20), std::nullopt, ""},  // 60 bytes, 20 characters
      {"  ", std::nullopt, "Missing required field: name"},
      {"ok", repeat("p", 99'999), ""},
      {"ok", repeat("p", 100'000), "Agent prompt must be less than 100,000 characters"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto added = agent_add(AgentConfig{.id = "id" + std::to_string(n++), .name = c.name, .prompt = c.prompt});
    if (c.error.empty())
      EXPECT_TRUE(added) << c.name.size() << " " << (added ? "" : added.error());
    else
      EXPECT_EQ(added.error(), c.error) << c.name.size();
  }
  EXPECT_EQ(agent_add(agent(" ", "x")).error(), "Missing required field: id");
}

TEST_F(AgentsTest, AddTrimsStampsAndRefusesATakenId) {
  ASSERT_TRUE(agent_add(AgentConfig{.id = " a1 ", .name = "  Reviewer ", .prompt = "   "}));
  auto listed = MUST(agent_list());
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].id, "a1");
  EXPECT_EQ(listed[0].name, "Reviewer");
  EXPECT_EQ(listed[0].prompt, std::nullopt);
  EXPECT_GT(listed[0].created_at.value_or(0), 1'700'000'000'000);
  EXPECT_EQ(agent_add(agent("a1", "Other")).error(), "Agent with id 'a1' already exists");
  ASSERT_TRUE(agent_add(agent("a2", "Kept", 7)));
  EXPECT_EQ(stored()["agents"]["a2"]["createdAt"], 7);
  // The file is compact, keys in their declared order, no selection key.
  EXPECT_EQ(testing::read_file(file()).find('\n'), std::string::npos);
  EXPECT_TRUE(testing::read_file(file()).starts_with(R"({"agents":{"a1":{"id":"a1","name":"Reviewer","prompt":null,)"));
}

// Changes made at the same moment all land: each holds the store's lock file
// from its read to its write, and leaves none behind.
TEST_F(AgentsTest, ChangesAtTheSameTimeKeepEachOther) {
  constexpr int kThreads = 8, kEach = 6;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (!agent_add(agent(id, "A")) || !agent_set_selected(id)) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(MUST(agent_list()).size(), std::size_t(kThreads * kEach));
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".lock"));
}

TEST_F(AgentsTest, ListsNewestFirstWithTheStoreKeyForABlankId) {
  write_store(R"({"agents":{"x":{"id":"x","name":"X","createdAt":30},"y":{"id":"y","name":"Y"},)"
              R"("k":{"id":"  ","name":"Z","createdAt":10}}})");
  auto listed = MUST(agent_list());
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].id, "x");
  EXPECT_EQ(listed[1].id, "k") << "a blank id reads as its store key";
  EXPECT_EQ(listed[2].id, "y");
}

TEST_F(AgentsTest, UpdateMergesAddsAndRemovesKeys) {
  write_store(R"({"agents":{"a":{"id":"a","name":"A","prompt":"p","createdAt":5,"color":"red"}},"theme":1})");
  ASSERT_TRUE(agent_update("a", json_of(R"({"prompt": null, "icon": "star", "id": "other", "createdAt": 9})")));
  auto a = stored()["agents"]["a"];
  EXPECT_TRUE(a["prompt"].is_null());
  EXPECT_EQ(a["icon"], "star");
  EXPECT_EQ(a["color"], "red") << "an extra key survives a rewrite";
  EXPECT_EQ(a["id"], "a");
  EXPECT_EQ(a["createdAt"], 5);
  EXPECT_EQ(stored()["theme"], 1) << "the store's own extra key survives";

  auto no_name = agent_update("a", json_of(R"({"name": null})"));
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error(), "Failed to parse updated agent payload: missing field `name`");
  EXPECT_EQ(agent_update("a", json_of("[1]")).error(), "Invalid update payload");
  EXPECT_EQ(agent_update("zz", json::object()).error(), "Agent with id 'zz' not found");
}

TEST_F(AgentsTest, DuplicateKeyInTheFileIsRefused) {
  write_store(R"({"agents":{"a":{"id":"a","name":"A","name":"B"}}})");
  EXPECT_TRUE(MUST(agent_list()).empty());
  EXPECT_TRUE(agent_add(agent("b", "B")).error().starts_with("Failed to parse agent.json: duplicate field `name`"));
}

TEST_F(AgentsTest, CorruptFileIsNeverReplacedByAWrite) {
  // One agent without a name: the reads see an empty store, the writes fail.
  const std::string corrupt = R"({"agents":{"a":{"id":"a","prompt":"precious"}}})";
  write_store(corrupt);
  EXPECT_TRUE(MUST(agent_list()).empty());
  auto added = agent_add(agent("b", "B"));
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().starts_with("Failed to parse agent.json: missing field `name`")) << added.error();
  EXPECT_FALSE(agent_set_selected("b"));
  EXPECT_FALSE(agent_delete("a"));
  EXPECT_FALSE(agent_import_apply({}, "skip"));
  EXPECT_EQ(testing::read_file(file()), corrupt);
}

TEST_F(AgentsTest, SelectionIsTrimmedClearedAndHealed) {
  ASSERT_TRUE(agent_add(agent("a", "A", 1)));
  auto set = MUST(agent_set_selected(std::string(" a ")));
  EXPECT_EQ(types::to_answer_form(set).substr(0, 35), R"({"success":true,"agent":{"id":"a",")");
  EXPECT_EQ(stored()["selectedAgentId"], "a");
  EXPECT_EQ(MUST(agent_get_selected()).agent->id, "a");
  EXPECT_TRUE(MUST(agent_delete("a")));
  EXPECT_FALSE(stored().contains("selectedAgentId")) << "deleting the selected agent clears the selection";
  EXPECT_FALSE(MUST(agent_delete("a")));

  auto dangling = MUST(agent_set_selected(std::string("ghost")));
  EXPECT_FALSE(dangling.agent);
  EXPECT_EQ(stored()["selectedAgentId"], "ghost");
  EXPECT_FALSE(MUST(agent_get_selected()).selected_agent_id);
  EXPECT_FALSE(stored().contains("selectedAgentId")) << "the next read clears a dangling selection";
  ASSERT_TRUE(agent_set_selected(std::string("x")));
  ASSERT_TRUE(agent_set_selected(std::string("   ")));
  EXPECT_FALSE(stored().contains("selectedAgentId"));
}

TEST_F(AgentsTest, ExportPreviewAndApply) {
  ASSERT_TRUE(agent_add(agent("a1", "One", 30)));
  ASSERT_TRUE(agent_add(agent("a1-1", "Two", 20)));
  auto out = home_.root() / "new" / "folder" / "export.json";
  ASSERT_TRUE(agent_export({" ", ""}, out.string()));
  auto exported = json_of(testing::read_file(out));
  EXPECT_EQ(exported["format"], "claude-code-agents-export-v1");
  EXPECT_EQ(exported["agentCount"], 2);
  EXPECT_EQ(exported["agents"][0]["id"], "a1");
  EXPECT_TRUE(testing::read_file(out).starts_with("{\n  \"format\""));
  ASSERT_TRUE(agent_export({" a1-1 ", "nobody"}, out.string()));
  EXPECT_EQ(json_of(testing::read_file(out))["agentCount"], 1);

  auto preview = MUST(agent_import_preview(out.string()));
  EXPECT_EQ(types::to_answer_form(preview.summary), R"({"total":1,"newCount":0,"updateCount":1})");
  EXPECT_TRUE(preview.items[0].conflict);

  struct Case {
    std::string strategy;
    std::string expect;  // the result, or the error
  };
  const Case cases[] = {
      {" Duplicate ", R"({"success":true,"imported":1,"updated":0,"skipped":0,"errors":[]})"},
      {"SKIP", R"({"success":true,"imported":0,"updated":0,"skipped":1,"errors":[]})"},
      {"overwrite", R"({"success":true,"imported":0,"updated":1,"skipped":0,"errors":[]})"},
      {"", "Unsupported conflict strategy: "},
      {"merge", "Unsupported conflict strategy: merge"},
  };
  for (const auto& c : cases) {
    auto applied = agent_import_apply({agent("a1", "Incoming")}, c.strategy);
    EXPECT_EQ(applied ? types::to_answer_form(*applied) : std::string(applied.error()), c.expect) << c.strategy;
  }
  auto store = stored()["agents"];
  EXPECT_EQ(store["a1-2"]["name"], "Incoming") << "duplicate takes the first free suffix";
  EXPECT_TRUE(store["a1"]["createdAt"].is_null()) << "overwrite keeps the incoming absent time";

  auto mixed = MUST(agent_import_apply({agent("n", ""), agent("m", "M")}, "skip"));
  EXPECT_EQ(types::to_answer_form(mixed),
            R"({"success":false,"imported":1,"updated":0,"skipped":1,"errors":["Validation failed: Missing required field: name"]})");
  std::filesystem::remove(file());
  EXPECT_TRUE(MUST(agent_import_apply({}, "skip")).success);
  EXPECT_TRUE(std::filesystem::exists(file())) << "an empty apply still writes the store";
}

TEST_F(AgentsTest, ImportFileChecks) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"format":"Claude-code-agents-export-v1","agents":[]})", "Invalid file format. Expected claude-code-agents-export-v1"},
      {R"({"format":"claude-code-agents-export-v1 ","agents":[]})", "Invalid file format. Expected claude-code-agents-export-v1"},
      {R"([1])", "Invalid file format. Expected claude-code-agents-export-v1"},
      {R"({"format":"claude-code-agents-export-v1"})", "Invalid file: missing 'agents' field"},
      {R"({"format":"claude-code-agents-export-v1","agents":null})", "Invalid agents payload: "},
      {R"({"format":"claude-code-agents-export-v1","agents":[{"id":"a"}]})", "Invalid agents payload: "},
      {"{", "Invalid import JSON: "},
  };
  auto path = home_.root() / "in.json";
  for (const auto& c : cases) {
    testing::write_file(path, c.text);
    auto read = read_import_file(path.string());
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.error)) << c.text << " -> " << read.error();
  }
  EXPECT_EQ(read_import_file((home_.root() / "none.json").string()).error(),
            "Import file not found: " + (home_.root() / "none.json").string());

  // The size limit: 5,242,880 bytes pass, one more fails.
  std::string head = R"({"format":"claude-code-agents-export-v1","agents":[]})";
  testing::write_file(path, head + std::string(kAgentImportMaxBytes - head.size(), ' '));
  EXPECT_TRUE(read_import_file(path.string()));
  testing::write_file(path, head + std::string(kAgentImportMaxBytes - head.size() + 1, ' '));
  EXPECT_EQ(read_import_file(path.string()).error(), "File too large (> 5MB). Please reduce the number of items.");
}

TEST(AgentExportTime, IsLocalWallClockTime) {
  std::optional<std::string> saved;
  if (const char* old = std::getenv("TZ")) saved = old;
  ::setenv("TZ", "IST-5:30", 1);  // NOLINT: test-only; localtime_r reads the process's zone
  ::tzset();
  EXPECT_EQ(local_export_time(0), "1970-01-01 05:30:00");
  EXPECT_EQ(local_export_time(1735670000), "2025-01-01 00:03:20");
  if (saved)
    ::setenv("TZ", saved->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tolvex::assistant_resources
