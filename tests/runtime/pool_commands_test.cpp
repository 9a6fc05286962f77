// The pool's commands as the page calls them, through the program's command
// table and a dispatcher.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "program/commands.h"
#include "program/steps.h"
#include "runtime/pool_fixture.h"
#include "runtime/runtime_manager.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::runtime {
namespace {

using ::tolvex::testing::json_of;
using testing::FakeCodex;

// Members are destroyed in reverse order, so the dispatcher and the fixture's hold on the state go
// before the fake scripts and the pool's directory. The commands are registered on this same
// shared state, so a test can change the pool through a command and look at the result through
// state.
struct PoolCommands : ::testing::Test {
  ::tolvex::testing::TempDir dir;
  FakeCodex codex;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  void SetUp() override {
    state->runtime_manager = std::make_shared<RuntimeManager>(dir.path());
    // Both workspaces must be known before a command names them. "w" keeps the default engine
    // setting, "c" is switched to Claude.
    state->workspaces.with([](auto& map) {
      map["w"] = testing::workspace("w");
      auto claude = testing::workspace("c");
      claude.settings.engine_type = "claude";
      map["c"] = claude;
    });
    command_registry::CommandRegistry registry;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
    // dispatcher.
    ASSERT_TRUE(program::register_backend_commands(registry, state));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                ::tolvex::testing::app_origin_options());
  }

  // For commands expected to succeed. A refusal is recorded as a failure and comes back as JSON
  // null, so the test can go on; null can also be the genuine answer, as for a Claude workspace in
  // ensure_runtime_ready.
  nlohmann::json call(const std::string& command, const nlohmann::json& args) {
    auto answer = ::tolvex::testing::call_command(*dispatcher, command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    if (!answer) return nullptr;
    auto value = answer->to_value();
    return value ? *value : nlohmann::json();
  }
  // The mirror of call(): an unexpected success is recorded and gives an empty string, which then
  // also fails the caller's check of the message.
  std::string error(const std::string& command, const nlohmann::json& args) {
    auto answer = ::tolvex::testing::call_command(*dispatcher, command, args);
    EXPECT_FALSE(answer) << command;
    return answer ? std::string() : answer.error();
  }

  // Builds a running Codex runtime by hand, with a real child: no command starts it. The returned
  // pointer keeps the session alive, so a test can still ask how it ended after a command has
  // dropped it from the map.
  std::shared_ptr<backend::app_server::WorkspaceSession> run_codex() {
    auto s = codex.session("w", false, state->runtime_manager->now());
    s->attach_runtime_manager(state->runtime_manager);
    state->sessions.with([&](auto& map) { map["w"] = s; });
    state->runtime_manager->record_ready(*s, "ensure-runtime-ready");
    return s;
  }
};

TEST_F(PoolCommands, SnapshotAndReleaseToCold) {
  auto session = run_codex();
  // Dispatched directly because the key order of the text matters here; nlohmann::json sorts its
  // keys, so a parsed value would lose it.
  auto snapshot = ::tolvex::testing::call_command(*dispatcher, "get_runtime_pool_snapshot", json_of("{}"));
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_TRUE(snapshot->text().starts_with(R"({"rows":[{"workspaceId":"w","workspaceName":"Workspace w",)"))
      << snapshot->text();
  EXPECT_NE(snapshot->text().find(R"("budgets":{"maxHotCodex":1,"maxWarmCodex":2,"warmTtlSeconds":7200,)"),
            std::string::npos);
  auto value = *snapshot->to_value();
  EXPECT_EQ(value["summary"]["codexRuntimes"], 1);
  EXPECT_EQ(value["engineObservability"][0]["engine"], "codex");
  // The fake keeps a grandchild, but only root processes are counted here, hence 1.
  EXPECT_EQ(value["engineObservability"][0]["hostManagedRootProcesses"], 1);

  // The mutation answers with the pool as it stands afterwards, so no second snapshot is needed.
  // The key is workspaceId here and workspace_id in the next test; both are accepted.
  auto after = call("mutate_runtime_pool", json_of(R"({"mutation":{"action":"releaseToCold","workspaceId":"w"}})"));
  EXPECT_TRUE(after["rows"].empty()) << "the pass evicted the released runtime";
  // The empty rows only show that the pool forgot the runtime; this shows that its process ended
  // too.
  EXPECT_TRUE(session->with_child([](auto& child) { return child->exited(); }));
  EXPECT_EQ(session->shutdown_source(), backend::app_server::RuntimeShutdownSource::manual_release);
}

TEST_F(PoolCommands, PinCloseAndArgumentErrors) {
  // No runtime exists yet, so the pin is held under the key engine::workspace, "codex::w", and an
  // entry made later picks it up.
  call("mutate_runtime_pool", json_of(R"({"mutation":{"action":"pin","workspace_id":"w","pinned":true}})"));
  EXPECT_TRUE(state->runtime_manager->pinned_keys().contains("codex::w"));
  auto session = run_codex();
  EXPECT_TRUE(state->runtime_manager->entry("codex", "w")->pinned) << "a runtime created later starts pinned";
  auto kept = call("mutate_runtime_pool", json_of(R"({"mutation":{"action":"releaseToCold","workspace_id":"w"}})"));
  EXPECT_EQ(kept["rows"].size(), 1u) << "a pinned runtime stays";

  // Close ends even a pinned runtime, where the release above left it alone, and it records a
  // different shutdown source.
  call("mutate_runtime_pool", json_of(R"({"mutation":{"action":"close","workspace_id":"w"}})"));
  EXPECT_TRUE(session->with_child([](auto& child) { return child->exited(); }));
  EXPECT_EQ(session->shutdown_source(), backend::app_server::RuntimeShutdownSource::user_manual_shutdown);

  // Only pin needs the field: releaseToCold and close went through above without it.
  EXPECT_EQ(error("mutate_runtime_pool", json_of(R"({"mutation":{"action":"pin","workspace_id":"w"}})")),
            "invalid args `mutation` for command `mutate_runtime_pool`: missing field `pinned`");
  EXPECT_NE(error("mutate_runtime_pool", json_of(R"({"mutation":{"action":"Pin","workspace_id":"w"}})"))
                .find("unknown variant `Pin`"),
            std::string::npos);
}

TEST_F(PoolCommands, WorkspaceCommandsAndTheTurnQuery) {
  EXPECT_EQ(error("note_web_service_reconnected", json_of(R"({"workspaceId":"nope"})")), "workspace not found");
  EXPECT_EQ(error("ensure_runtime_ready", json_of(R"({"workspaceId":"nope"})")), "workspace not found");
  // No session was put in the map for "c", and the command still succeeds, with null.
  EXPECT_TRUE(call("ensure_runtime_ready", json_of(R"({"workspaceId":"c"})")).is_null()) << "a Claude workspace";
  run_codex();
  auto refreshed = call("note_web_service_reconnected", json_of(R"({"workspaceId":"w"})"));
  EXPECT_EQ(refreshed["rows"][0]["lastGuardState"], "reconnect-refresh");
  EXPECT_EQ(refreshed["rows"][0]["lastRecoverySource"], "web-service-reconnected");

  // A blank thread id is an answered query with a failed status, so call() fits; the missing
  // requestSource below is refused as a bad argument before any answer.
  auto failed = call("query_turn_reconciliation_status",
                     json_of(R"({"request":{"workspaceId":"w","engine":"codex","threadId":"  ",)"
                             R"("requestSource":"ui","requestedAtMs":1}})"));
  EXPECT_EQ(failed["status"], "query-failed");
  EXPECT_EQ(failed["boundedReason"], "status query is missing required conversation scope");
  EXPECT_NE(error("query_turn_reconciliation_status",
                  json_of(R"({"request":{"workspaceId":"w","engine":"codex","threadId":"t"}})"))
                .find("missing field `requestSource`"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvex::runtime

namespace tolvex::runtime {
namespace {

TEST(PoolStartup, TheStartUpCreatesThePoolAndSweepsItsLedger) {
  ::tolvex::testing::TempHome home;
  auto data = home.data() / "pool";
  PersistedRuntimeLedger previous;
  RuntimePoolRow gone;
  gone.identity.workspace_id = "w";
  gone.identity.engine = "codex";
  // Reads as 99,999,997, above the highest pid Linux gives out (4,194,304), so no live process can
  // hold it.
  gone.pid = 999'999'97;
  gone.started_at_ms = 1;
  previous.rows.push_back(gone);
  // The ledger must be on disk before the start-up runs, since the sweep looks for runtimes left
  // by the previous run.
  ASSERT_TRUE(ledger::write_json_atomically(data / "runtime-pool-ledger.json", ledger::ledger_text(previous)));
  auto steps = program::default_program_steps();
  // Only the LoadState steps are kept, so the results below come from that phase alone.
  std::erase_if(steps.start, [](const auto& step) { return step.phase != program::StartPhase::LoadState; });
  program::ProgramContext context{.data_dir = data};
  ASSERT_TRUE(program::run_startup(steps, context));
  auto state = context.state;
  ASSERT_TRUE(state->runtime_manager);
  EXPECT_EQ(state->runtime_manager->ledger_path(), data / "runtime-pool-ledger.json");
  auto d = state->runtime_manager->diagnostics();
  EXPECT_EQ(d.orphan_entries_found, 1u);
  EXPECT_EQ(d.orphan_entries_cleaned, 0u) << "a pid that is gone counts as found only";
  EXPECT_EQ(d.force_kill_count, 0u);
}

}  // namespace
}  // namespace tolvex::runtime
