// The memory commands through the program's own command table, as the page
// calls them: capture and fusion of a turn's halves, settings, dedupe, list
// with search, filters and paging, deletes, diagnostics and reconcile, and
// remote mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <stdexcept>
#include <string>

#include "core/time.h"
#include "project_memory/classification.h"
#include "project_memory/compat.h"
#include "project_memory/store.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::project_memory {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kWorkspace = "a1b2c3d4-aaaa";

struct MemoryCommands : ::testing::Test {
  testing::TempHome home;
  testing::ProgramDispatcher program{home};
  fs::path root = home.home() / ".tolvex" / "project-memory";

  json call(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? testing::json_of(answer->text()) : json();
  }
  // The answer's bytes, in the record's key order.
  std::string text(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? answer->text() : std::string();
  }
  std::string fails(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? std::string() : std::string(answer.error());
  }
  json capture(json input) {
    input["workspaceId"] = input.value("workspaceId", kWorkspace);
    return call("project_memory_capture_auto", {{"input", input}});
  }
  json create(json input) {
    input["workspaceId"] = input.value("workspaceId", kWorkspace);
    return call("project_memory_create", {{"input", input}});
  }
  json list(json args = json::object()) {
    args["workspaceId"] = args.value("workspaceId", kWorkspace);
    return call("project_memory_list", args);
  }
  fs::path folder() { return resolve_workspace_dir(root, kWorkspace).value().value_or(fs::path()); }
  void write_day(const std::string& name, const std::vector<ProjectMemoryItem>& items) {
    auto dir = folder().empty() ? root / ("app--" + std::string(kWorkspace).substr(0, 8)) : folder();
    DayFile file;
    file.items = items;
    ASSERT_TRUE(write_date_file(dir / name, file));
  }
};

ProjectMemoryItem turn_half(std::string id, std::optional<std::string> input, std::optional<std::string> answer,
                            std::int64_t at) {
  ProjectMemoryItem r;
  r.id = std::move(id);
  r.workspace_id = kWorkspace;
  r.schema_version = 2;
  r.record_kind = kConversationTurn;
  r.kind = "conversation";
  r.title = "t";
  r.summary = "s";
  r.clean_text = "c";
  r.importance = "low";
  r.source = kConversationTurn;
  r.fingerprint = "f";
  r.thread_id = "th";
  r.turn_id = "u1";
  r.user_input = std::move(input);
  r.assistant_response = std::move(answer);
  r.created_at = r.updated_at = at;
  return r;
}

TEST_F(MemoryCommands, ATurnCapturedInTwoHalvesIsOneRecordInEitherOrder) {
  struct Order {
    const char* name;
    bool user_first;
  };
  for (auto order : {Order{"user first", true}, Order{"assistant first", false}}) {
    SCOPED_TRACE(order.name);
    const std::string thread = std::string("thread-") + (order.user_first ? "a" : "b");
    // Only the assistant's half names the workspace and the engine: a later
    // half that does not carry them keeps them.
    json user = {{"text", "How do I deploy the app?"}, {"threadId", thread}, {"turnId", "u1"}};
    json assistant = {{"threadId", thread}, {"turnId", "u1"}, {"assistantResponse", "Run make deploy."},
                      {"assistantMessageId", "am1"}, {"workspaceName", "My App"}, {"engine", "claude"}};
    json first = order.user_first ? capture(user) : create(assistant);
    json second = order.user_first ? create(assistant) : capture(user);
    // The user's half sent again through create keeps the assistant's message id.
    second = create({{"threadId", thread}, {"turnId", "u1"}, {"userInput", "How do I deploy the app?"}});
    ASSERT_TRUE(first.is_object() && second.is_object());
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(second["kind"], "conversation");
    EXPECT_EQ(second["recordKind"], "conversation_turn");
    EXPECT_EQ(second["assistantMessageId"], "am1");
    EXPECT_EQ(second["workspaceName"], "My App");
    EXPECT_EQ(second["engine"], "claude");
    EXPECT_EQ(second["detail"], "用户输入：\nHow do I deploy the app?\n\nAI 回复：\nRun make deploy.");
    EXPECT_EQ(second["summary"], "Run make deploy.");
    auto got = call("project_memory_get", {{"workspaceId", kWorkspace}, {"memoryId", first["id"]}});
    EXPECT_EQ(got, second);
  }
  EXPECT_EQ(list()["total"], 2);
}

TEST_F(MemoryCommands, SettingsAndTheCaptureSwitches) {
  EXPECT_EQ(text("project_memory_get_settings", json::object()),
            R"({"autoEnabled":true,"captureMode":"balanced","dedupeEnabled":true,"desensitizeEnabled":true,"workspaceOverrides":{}})");
  struct Case {
    bool global;
    json override_value;  // null: no override entry
    bool captures;
  };
  const Case cases[] = {
      {true, nullptr, true},
      {false, nullptr, false},
      {false, {{"autoEnabled", true}}, true},
      {true, {{"autoEnabled", false}}, false},
      {false, {{"autoEnabled", nullptr}}, false},
      {true, json::object(), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    json overrides = json::object();
    if (!c.override_value.is_null()) overrides[kWorkspace] = c.override_value;
    json settings = {{"autoEnabled", c.global}, {"captureMode", "anything at all"}, {"dedupeEnabled", true},
                     {"desensitizeEnabled", true}, {"workspaceOverrides", overrides}};
    auto saved = call("project_memory_update_settings", {{"settings", settings}});
    EXPECT_EQ(saved["captureMode"], "anything at all");
    EXPECT_EQ(saved["workspaceOverrides"].size(), overrides.size());
    auto captured = capture({{"text", "A distinct note number " + std::to_string(n++)}});
    EXPECT_EQ(captured.is_object(), c.captures) << testing::json_text(settings);
  }
  EXPECT_THAT(fails("project_memory_update_settings", {{"settings", {{"autoEnabled", true}}}}),
              HasSubstr("missing field `captureMode`"));
}

TEST_F(MemoryCommands, NotesAreDedupedAgainstBothFingerprintsWhileLive) {
  auto first = capture({{"text", "The build cache lives in /tmp/cache"}});
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["source"], "auto");
  EXPECT_TRUE(first["recordKind"].is_null());
  EXPECT_TRUE(capture({{"text", "the build cache lives in /tmp/cache"}}).is_null());
  EXPECT_TRUE(capture({{"text", "ok"}}).is_null());  // noise
  call("project_memory_delete", {{"workspaceId", kWorkspace}, {"memoryId", first["id"]}});
  EXPECT_TRUE(capture({{"text", "The build cache lives in /tmp/cache"}}).is_object());

  // A record of an older store carries the older fingerprint.
  auto legacy = turn_half("old", std::nullopt, std::nullopt, 5);
  legacy.record_kind.reset();
  legacy.source = "auto";
  legacy.thread_id.reset();
  legacy.turn_id.reset();
  legacy.fingerprint = calculate_legacy_fingerprint(kWorkspace, "Ports are fixed at 8080");
  write_day("2020-01-01.json", {legacy});
  EXPECT_TRUE(capture({{"text", "Ports are fixed at 8080"}}).is_null());
  // Turns are never dropped as duplicates; without a thread they make a record each.
  EXPECT_TRUE(capture({{"text", "Ports are fixed at 8080"}, {"turnId", "x1"}}).is_object());
  EXPECT_TRUE(capture({{"text", "Ports are fixed at 8080"}, {"turnId", "x1"}}).is_object());
}

TEST_F(MemoryCommands, ListSearchesFiltersAndPages) {
  std::vector<ProjectMemoryItem> items;
  for (int i = 0; i < 250; ++i) {
    auto r = turn_half("n" + std::to_string(i), std::nullopt, std::nullopt, 1000 + i);
    r.record_kind.reset();
    r.kind = i % 2 ? "note" : "known_issue";
    r.importance = i == 7 ? "High" : "low";
    r.title = i == 3 ? "Deploy steps" : "title";
    r.detail = "deploy in detail only";
    r.tags = i == 4 ? std::vector<std::string>{"Backend"} : std::vector<std::string>{"backend-api"};
    items.push_back(r);
  }
  auto foreign = items[0];
  foreign.id = "foreign";
  foreign.workspace_id = "a1b2c3d4-other";  // shares the folder
  auto gone = items[0];
  gone.id = "gone";
  gone.deleted_at = 5;
  items.push_back(foreign);
  items.push_back(gone);
  write_day("2025-03-07.json", items);

  auto all = list();
  EXPECT_EQ(all["total"], 250);
  EXPECT_EQ(all["items"].size(), 50u);
  EXPECT_EQ(all["items"][0]["id"], "n249");  // newest first
  struct Page {
    json args;
    std::size_t size;
    const char* first;
  };
  const Page pages[] = {
      {{{"page", 1}}, 50, "n199"},
      {{{"page", 4}}, 50, "n49"},
      {{{"page", 5}}, 0, nullptr},
      {{{"pageSize", 0}}, 1, "n249"},
      {{{"pageSize", 1000}}, 200, "n249"},
      {{{"page", 1}, {"pageSize", 200}}, 50, "n49"},
      {{{"page", 18446744073709551615ull}, {"pageSize", 2}}, 0, nullptr},
  };
  for (const auto& p : pages) {
    auto got = list(p.args);
    EXPECT_EQ(got["total"], 250) << p.args;
    ASSERT_EQ(got["items"].size(), p.size) << p.args;
    if (p.first) {
      EXPECT_EQ(got["items"][0]["id"], p.first) << p.args;
    }
  }
  EXPECT_EQ(list({{"query", "  DEPLOY "}})["total"], 1);
  EXPECT_EQ(list({{"query", "in detail only"}})["total"], 0);
  EXPECT_EQ(list({{"tag", "api，Backend, ,db"}})["items"][0]["id"], "n4");
  EXPECT_EQ(list({{"tag", "api，Backend, ,db"}})["total"], 1);
  EXPECT_EQ(list({{"kind", "Note"}})["total"], 125);
  EXPECT_EQ(list({{"importance", "high"}})["total"], 1);
  EXPECT_THAT(fails("project_memory_list", {{"workspaceId", kWorkspace}, {"page", -1}}), HasSubstr("page"));
  // A workspace that never had a memory: empty answers, and no folder.
  EXPECT_EQ(testing::json_text(list({{"workspaceId", "99999999"}})), R"({"items":[],"total":0})");
  EXPECT_TRUE(call("project_memory_get", {{"workspaceId", "99999999"}, {"memoryId", "n1"}}).is_null());
  EXPECT_FALSE(fs::exists(root / "unnamed--99999999"));
  // Another workspace's record is not this one's, though it shares the folder.
  EXPECT_TRUE(call("project_memory_get", {{"workspaceId", kWorkspace}, {"memoryId", "foreign"}}).is_null());
  EXPECT_EQ(fails("project_memory_delete", {{"workspaceId", kWorkspace}, {"memoryId", "foreign"}}), "memory not found");
}

TEST_F(MemoryCommands, NotesAreMarkedDeletedAndTurnsRemoved) {
  auto note = create({{"detail", "Use pnpm, not npm"}});
  EXPECT_EQ(note["kind"], "note");
  EXPECT_EQ(note["importance"], "medium");
  EXPECT_EQ(note["source"], "manual");
  EXPECT_TRUE(note["schemaVersion"].is_null());
  auto bare = create(json::object());
  EXPECT_EQ(bare["title"], "Untitled Memory");
  EXPECT_TRUE(bare["rawText"].is_null());

  auto patched = call("project_memory_update", {{"workspaceId", kWorkspace}, {"memoryId", note["id"]},
                                                {"patch", {{"detail", "Use pnpm everywhere"}, {"title", ""},
                                                           {"reviewState", " kept "}, {"userInput", "  "}}}});
  EXPECT_EQ(patched["title"], "");
  EXPECT_EQ(patched["cleanText"], "Use pnpm everywhere");
  EXPECT_EQ(patched["summary"], note["summary"]);
  EXPECT_EQ(patched["reviewState"], "kept");
  EXPECT_NE(patched["fingerprint"], note["fingerprint"]);

  const json ref = {{"workspaceId", kWorkspace}, {"memoryId", note["id"]}};
  EXPECT_TRUE(call("project_memory_delete", ref).is_null());
  EXPECT_TRUE(call("project_memory_delete", ref).is_null());
  EXPECT_TRUE(call("project_memory_get", ref).is_null());
  EXPECT_EQ(fails("project_memory_update", {{"workspaceId", kWorkspace}, {"memoryId", note["id"]}, {"patch", json::object()}}),
            "memory not found");
  auto stored = read_workspace_memories(folder()).value();
  auto kept = std::ranges::find(stored, note["id"].get<std::string>(), &ProjectMemoryItem::id);
  ASSERT_NE(kept, stored.end());
  EXPECT_TRUE(kept->deleted_at);

  auto turn = create({{"threadId", "t"}, {"turnId", "u"}, {"userInput", "hello there"}});
  const json turn_ref = {{"workspaceId", kWorkspace}, {"memoryId", turn["id"]}};
  EXPECT_TRUE(call("project_memory_delete", turn_ref).is_null());
  EXPECT_EQ(fails("project_memory_delete", turn_ref), "memory not found");
  EXPECT_EQ(fails("project_memory_delete", {{"workspaceId", "ffffffff"}, {"memoryId", "x"}}),
            "workspace directory not found");
  EXPECT_EQ(fails("project_memory_get", {{"workspaceId", "../../x"}, {"memoryId", "x"}}), "invalid workspace id");
  EXPECT_EQ(fails("project_memory_create", {{"input", json::object()}}),
            "invalid args `input` for command `project_memory_create`: missing field `workspaceId`");
}

TEST_F(MemoryCommands, SecretsAreStoredOnlyRedacted) {
  const std::string token = "ghp_" + std::string(36, 'Z');
  auto captured = capture({{"text", "the token is " + token}, {"threadId", "t"}, {"turnId", "u"}});
  auto created = create({{"detail", "key sk-abcdefabcdef12 here"}, {"title", "about " + token}});
  auto answered = create({{"threadId", "t"}, {"turnId", "u"}, {"assistantResponse", "store " + token + " safely"}});
  auto text = testing::read_file(folder() / (std::string(today_str(now_ms())) + ".json"));
  EXPECT_EQ(text.find(token), std::string::npos) << text;
  EXPECT_EQ(text.find("sk-abcdefabcdef12"), std::string::npos);
  EXPECT_THAT(text, HasSubstr("[REDACTED:GITHUB_TOKEN]"));
  EXPECT_EQ(answered["userInput"], "the token is [REDACTED:GITHUB_TOKEN]");
  EXPECT_EQ(created["title"], "about [REDACTED:GITHUB_TOKEN]");

  // With the switch off, captured text stays as it was.
  json settings = {{"autoEnabled", true}, {"captureMode", "balanced"}, {"dedupeEnabled", true},
                   {"desensitizeEnabled", false}, {"workspaceOverrides", json::object()}};
  call("project_memory_update_settings", {{"settings", settings}});
  EXPECT_EQ(capture({{"text", "plain " + token}})["rawText"], "plain " + token);
}

TEST_F(MemoryCommands, DiagnosticsFindDuplicateTurnsAndReconcileMergesThem) {
  EXPECT_EQ(text("project_memory_diagnostics", {{"workspaceId", kWorkspace}}),
            R"({"workspaceId":"a1b2c3d4-aaaa","total":0,"healthCounts":{"complete":0,"inputOnly":0,"assistantOnly":0,"pendingFusion":0,"captureFailed":0},"duplicateTurnGroups":[],"badFiles":[]})");
  write_day("2025-03-07.json", {turn_half("in", "What failed?", std::nullopt, 10),
                                turn_half("out", std::nullopt, "The linker failed.", 20)});
  write_day("2025-03-08.000.json", {turn_half("empty", std::nullopt, std::nullopt, 30)});
  testing::write_file(folder() / "2025-03-09.json", "[{");

  auto diagnostics = call("project_memory_diagnostics", {{"workspaceId", kWorkspace}});
  EXPECT_EQ(diagnostics["total"], 3);
  EXPECT_EQ(testing::json_text(diagnostics["healthCounts"]),
            R"({"assistantOnly":1,"captureFailed":1,"complete":0,"inputOnly":1,"pendingFusion":0})");
  EXPECT_EQ(testing::json_text(diagnostics["duplicateTurnGroups"]),
            R"([{"memoryIds":["in","out","empty"],"threadId":"th","turnId":"u1","workspaceId":"a1b2c3d4-aaaa"}])");
  ASSERT_EQ(diagnostics["badFiles"].size(), 1u);
  EXPECT_EQ(diagnostics["badFiles"][0]["fileName"], "2025-03-09.json");

  // The store never reads shard 000, so reconcile does not see "empty".
  auto dry = call("project_memory_reconcile", {{"workspaceId", kWorkspace}, {"dryRun", true}});
  EXPECT_EQ(testing::json_text(dry),
            R"({"changedMemoryIds":[],"dryRun":true,"duplicateGroups":1,"fixableCount":1,"fixedCount":0,"skippedCount":0,"workspaceId":"a1b2c3d4-aaaa"})");
  EXPECT_EQ(text("project_memory_reconcile", {{"workspaceId", kWorkspace}, {"dryRun", true}}),
            R"({"workspaceId":"a1b2c3d4-aaaa","dryRun":true,"fixableCount":1,"fixedCount":0,"skippedCount":0,"duplicateGroups":1,"changedMemoryIds":[]})");
  auto real = call("project_memory_reconcile", {{"workspaceId", kWorkspace}, {"dryRun", false}});
  EXPECT_EQ(real["fixedCount"], 1);
  EXPECT_EQ(real["changedMemoryIds"], json::array({"out"}));  // newer of the two equally complete
  auto merged = call("project_memory_get", {{"workspaceId", kWorkspace}, {"memoryId", "out"}});
  EXPECT_EQ(merged["userInput"], "What failed?");
  EXPECT_EQ(merged["updatedAt"], 20);
  EXPECT_EQ(merged["detail"], "用户输入：\nWhat failed?\n\nAI 回复：\nThe linker failed.");
  EXPECT_FALSE(call("project_memory_get", {{"workspaceId", kWorkspace}, {"memoryId", "in"}}).is_null());
  // Idempotent: nothing left to add.
  EXPECT_EQ(call("project_memory_reconcile", {{"workspaceId", kWorkspace}, {"dryRun", false}})["fixedCount"], 0);
}

TEST_F(MemoryCommands, ReconcileDoesNotMergeAcrossDayFiles) {
  write_day("2025-03-07.json", {turn_half("in", "What failed?", std::nullopt, 10)});
  write_day("2025-03-08.json", {turn_half("out", std::nullopt, "The linker failed.", 20)});
  auto real = call("project_memory_reconcile", {{"workspaceId", kWorkspace}, {"dryRun", false}});
  EXPECT_EQ(real["fixableCount"], 1);
  EXPECT_EQ(real["fixedCount"], 0);
}

TEST_F(MemoryCommands, OneMalformedRecordBlocksNothingAndIsKept) {
  write_day("2025-03-07.json", {turn_half("a", "first", std::nullopt, 10), turn_half("b", "second", std::nullopt, 20)});
  auto day = folder() / "2025-03-07.json";
  auto text = testing::read_file(day);
  const std::string bad = R"({"id": "broken", "createdAt": "yesterday"})";
  text.insert(text.find("\n  {", 2), "\n  " + bad + ",");
  testing::write_file(day, text);

  EXPECT_EQ(list()["total"], 2);
  EXPECT_EQ(call("project_memory_get", {{"workspaceId", kWorkspace}, {"memoryId", "b"}})["userInput"], "second");
  auto made = create({{"detail", "after the damage"}});
  EXPECT_EQ(testing::read_file(day), text);
  EXPECT_EQ(list()["total"], 3);
  EXPECT_TRUE(call("project_memory_delete", {{"workspaceId", kWorkspace}, {"memoryId", "a"}}).is_null());
  auto after = testing::read_file(day);
  EXPECT_NE(after.find("\n  " + bad + ",\n"), std::string::npos) << after;
  EXPECT_EQ(list()["total"], 2);
  auto diagnostics = call("project_memory_diagnostics", {{"workspaceId", kWorkspace}});
  ASSERT_EQ(diagnostics["badFiles"].size(), 1u);
  EXPECT_THAT(diagnostics["badFiles"][0]["error"].get<std::string>(), HasSubstr("invalid type: string"));
}

TEST_F(MemoryCommands, InRemoteModeTheStoreStaysLocal) {
  // Remote mode with no daemon running: a forwarded call could not answer.
  program.state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Remote; });
  const json ws = "d00dfeed-only-on-the-daemon";
  EXPECT_EQ(call("project_memory_create", {{"input", {{"workspaceId", ws}, {"detail", "remote note"}}}})["detail"],
            "remote note");
  EXPECT_TRUE(call("project_memory_capture_auto", {{"input", {{"workspaceId", ws}, {"text", "captured remotely"}}}})
                  .is_object());
  EXPECT_EQ(call("project_memory_list", {{"workspaceId", ws}})["total"], 2);
}

TEST(MemoryGate, AFailureInsideLeavesTheGateOpen) {
  EXPECT_THROW(with_file_lock([]() -> Status { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(with_file_lock([]() -> Status { return {}; }));
  std::unique_lock probe(file_gate(), std::try_to_lock);
  EXPECT_TRUE(probe.owns_lock());
}

}  // namespace
}  // namespace tolvex::project_memory
