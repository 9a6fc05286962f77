// The pool's rows as sessions report to it: leases from app-server messages,
// foreground work, runtime ends, the acquire gate and recovery quarantine.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/pool_fixture.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::runtime {
namespace {

using ::tolvex::testing::json_of;
using ::tolvex::testing::TempDir;
using testing::FakeCodex;
using testing::workspace;

// Sends RuntimeManager the reports that sessions make and reads the outcome from its rows, entries
// and diagnostics. Messages alone are enough for the lease tests, so this session has no child;
// the tests of runtime ends and of racing starts use a fake Codex process. Starting goes through a
// gate: one caller gets a lease and must finish it, others wait and are told to retry, and
// repeated failures lead to quarantine. The last two tests set the time by hand and shorten the
// real waits, so the order of their clock steps matters.
std::shared_ptr<backend::app_server::WorkspaceSession> bare_session(const std::string& id) {
  return std::make_shared<backend::app_server::WorkspaceSession>(workspace(id), nullptr, "direct", "/usr/bin/codex", 100);
}

// Each case has a pool of its own and plays its messages in order. A start takes a turn lease and
// a delta a stream lease; the end of a turn or an error frees both for that id, so the end of turn
// b leaves turn a protected.
TEST(RuntimeLeases, NotificationSequences) {
  struct Case {
    const char* name;
    std::vector<const char*> messages;
    std::vector<std::string> leases;  // turn leases then stream leases
    bool protected_work;
  };
  const Case cases[] = {
      {"turn with a delta",
       {R"({"method":"turn/started","params":{"turnId":"u1"}})", R"({"method":"item/textDelta","params":{"turnId":"u1"}})"},
       {"turn:u1", "stream:u1"},
       true},
      {"turn ends with its stream",
       {R"({"method":"turn/started","params":{"turnId":"u1"}})", R"({"method":"item/textDelta","params":{"turnId":"u1"}})",
        R"({"method":"turn/completed","params":{"turnId":"u1"}})"},
       {},
       false},
      {"an error ends the turn too",
       {R"({"method":"turn/started","params":{"turnId":"u1"}})", R"({"method":"turn/error","params":{"turnId":"u1"}})"},
       {},
       false},
      {"an item completed alone leaves nothing", {R"({"method":"item/completed","params":{"turnId":"u2"}})"}, {}, false},
      {"thread id stands in", {R"({"method":"turn/started","params":{"threadId":"th"}})"}, {"turn:th"}, true},
      {"no ids", {R"({"method":"turn/started"})"}, {"turn:unknown"}, true},
      {"other turn's end", {R"({"method":"turn/started","params":{"turnId":"a"}})",
                            R"({"method":"turn/completed","params":{"turnId":"b"}})"},
       {"turn:a"}, true},
      {"no method", {R"({"params":{"turnId":"a"}})", R"({"method":7})"}, {}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RuntimeManager pool(dir.path());
    auto session = bare_session("w");
    for (const char* m : c.messages) pool.handle_codex_runtime_event(*session, json_of(m));
    auto rows = pool.snapshot_rows();
    // Some messages leave no row behind at all, which counts here as having no leases.
    std::vector<std::string> leases = rows.empty() ? std::vector<std::string>{} : rows[0].lease_sources;
    EXPECT_EQ(leases, c.leases) << c.name;
    bool prot = !rows.empty() && rows[0].active_work_protected;
    EXPECT_EQ(prot, c.protected_work) << c.name;
    if (auto e = pool.entry("codex", "w"); e && !c.protected_work) {
      // The start of active work has to go with the protection, or the row would go on showing
      // work that is over.
      EXPECT_FALSE(e->active_work_since_ms) << c.name;
    }
  }
}

// Pending foreground work ends with the first message that fits its thread and turn. It was noted
// without a turn at first, so a message for any turn of thread t1 settles it.
TEST(RuntimeLeases, ForegroundWorkSettles) {
  TempDir dir;
  RuntimeManager pool(dir.path());
  auto session = bare_session("w");
  // Reads the row without asking if it exists, so foreground work has to be noted before the first
  // call.
  auto pending = [&] { return pool.entry("codex", "w")->foreground_work.state.has_value(); };
  pool.note_foreground_turn_start_pending(session->entry(), "codex", "t1", 60'000);
  ASSERT_TRUE(pending());
  EXPECT_EQ(pool.snapshot_rows()[0].state, RuntimeState::StartupPending);
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"thread/status","params":{"threadId":"t2"}})"));
  EXPECT_TRUE(pending()) << "another thread's message";
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"codex/stderr","params":{"threadId":"t1"}})"));
  EXPECT_TRUE(pending()) << "stderr never settles";
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"thread/status","params":{"threadId":"t1","turnId":"x"}})"));
  EXPECT_FALSE(pending());

  // This time a turn is stored, and a message for u2 in the same thread is no longer enough.
  pool.note_foreground_resume_pending(session->entry(), "codex", "t1", "u1", "user-input-resume", 60'000);
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"x","params":{"threadId":"t1","turnId":"u2"}})"));
  EXPECT_TRUE(pending()) << "another turn of the thread";
  // A blank thread id names no thread, so it can't be another thread's message, and the work is
  // settled.
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"x","params":{"threadId":" "}})"));
  EXPECT_FALSE(pending()) << "a blank thread id settles";

  pool.note_foreground_resume_pending(session->entry(), "codex", "t1", std::nullopt, "queue-fusion-cutover", 1);
  // The last argument stays on as the guard state, so the row still tells that the work ended by a
  // time-out and not by a message.
  pool.settle_foreground_work_timeout("w", "codex", "t1", std::nullopt, "queue-fusion-cutover",
                                      "fusion-resume-pending-timeout");
  auto e = pool.entry("codex", "w");
  EXPECT_FALSE(e->foreground_work.state);
  EXPECT_EQ(e->recovery.last_guard_state, "fusion-resume-pending-timeout");
}

// A process can report its end after another has taken its place. The row is therefore matched by
// pid and start time, and an event that doesn't fit must not end the runtime that is there now.
TEST(RuntimeEnd, LateEventsOfAnotherProcessLeaveTheRow) {
  TempDir dir;
  FakeCodex codex;
  auto pool = std::make_shared<RuntimeManager>(dir.path());
  auto session = codex.session("w", false, 500);
  pool->record_ready(*session, "ensure-runtime-ready");
  pool->handle_codex_runtime_event(*session, json_of(R"({"method":"turn/started","params":{"turnId":"u"}})"));
  auto pid = *session->process_id();
  // Both parts have to agree: a start time of 501 instead of 500 is refused, and so is a missing
  // pid.
  EXPECT_TRUE(pool->has_active_work_protection_for_session("codex", "w", 500, pid));
  EXPECT_FALSE(pool->has_active_work_protection_for_session("codex", "w", 501, pid));
  EXPECT_FALSE(pool->has_active_work_protection_for_session("codex", "w", 500, std::nullopt));

  EXPECT_FALSE(pool->record_runtime_ended_for_session("codex", "w", pid + 1, 500, "process_exit", std::nullopt,
                                                      std::nullopt, 1, 0));
  // An end without a pid can't be tied to the running process, so it is treated like one with the
  // wrong pid.
  EXPECT_FALSE(pool->record_runtime_ended_for_session("codex", "w", std::nullopt, 500, "process_exit", "gone",
                                                      std::nullopt, 1, 0));
  auto e = pool->entry("codex", "w");
  // The refused events still leave a trace in the recovery fields, while the leases and the active
  // flag stay as they were.
  EXPECT_EQ(e->recovery.last_guard_state, "replacement-late-event");
  EXPECT_EQ(e->recovery.last_probe_failure, "gone");
  EXPECT_TRUE(e->active);
  EXPECT_EQ(e->turn_leases.size(), 1u);

  // Ids are trimmed and blank ones dropped, so " t " and "" leave just "t". This context is what
  // later answers questions about work whose leases are gone.
  pool->record_runtime_end_context("codex", "w", {" t ", ""}, {"u"}, {{"t", "u"}}, "process_exit");
  EXPECT_TRUE(pool->record_runtime_ended_for_session("codex", "w", pid, 500, "process_exit", "exited", "SIGTERM",
                                                     std::nullopt, 2));
  auto row = pool->snapshot_rows().at(0);
  EXPECT_EQ(row.state, RuntimeState::Failed);
  EXPECT_EQ(row.lifecycle_state, RuntimeLifecycleState::Ended);
  EXPECT_EQ(row.reason_code, "process_exit");
  EXPECT_EQ(row.turn_lease_count, 0u);
  EXPECT_EQ(row.last_exit.pending_request_count, 2u);
  EXPECT_FALSE(row.pid);
  // The two refused events count too: two late ones and the real end make 3.
  EXPECT_EQ(pool->diagnostics().runtime_end_diagnostics_recorded, 3u);
  EXPECT_EQ(pool->end_context("codex", "w")->thread_ids, (std::set<std::string>{"t"}));

  // The leases were cleared by the end, so the match comes from the recorded end context. Its time
  // is given as the observed time, not the time of the query.
  auto ended = pool->query_turn_reconciliation_status({.workspace_id = "w", .engine = "CODEX", .thread_id = "t",
                                                       .turn_id = "u"});
  EXPECT_EQ(ended.status, TurnReconciliationRuntimeStatus::RuntimeEnded);
  EXPECT_EQ(ended.observed_at_ms, pool->end_context("codex", "w")->recorded_at_ms);
  EXPECT_EQ(ended.bounded_reason, "runtime ended with affected work matching requested scope (process_exit)");
}

// The lease "turn:u" answers for its turn whatever thread is named, as long as the thread isn't
// blank. A blank thread makes the query fail, while a blank or unknown turn gives Unknown.
TEST(RuntimeQuery, TurnReconciliation) {
  TempDir dir;
  RuntimeManager pool(dir.path());
  auto session = bare_session("w");
  pool.handle_codex_runtime_event(*session, json_of(R"({"method":"turn/started","params":{"turnId":"u"}})"));
  struct Case {
    const char* thread;
    std::optional<std::string> turn;
    TurnReconciliationRuntimeStatus status;
  };
  const Case cases[] = {
      {"  ", "u", TurnReconciliationRuntimeStatus::QueryFailed},
      {"t", "u", TurnReconciliationRuntimeStatus::Running},
      {"t", " u ", TurnReconciliationRuntimeStatus::Running},
      {"t", "  ", TurnReconciliationRuntimeStatus::Unknown},
      {"t", "v", TurnReconciliationRuntimeStatus::Unknown},
  };
  for (const auto& c : cases) {
    // The blank engine and the padded workspace id are normalized before the look-up, and the
    // reply holds the normalized forms. The lease id is handed back as it came.
    auto r = pool.query_turn_reconciliation_status(
        {.workspace_id = " w ", .engine = "", .thread_id = c.thread, .turn_id = c.turn, .runtime_lease_id = "l"});
    EXPECT_EQ(r.status, c.status) << c.thread << "/" << c.turn.value_or("-");
    EXPECT_EQ(r.engine, "codex");
    EXPECT_EQ(r.workspace_id, "w");
    EXPECT_EQ(r.runtime_lease_id, "l");
  }
}

// A Claude row lives through its leases: activity creates it, and it goes when the last lease is
// released.
TEST(RuntimeClaude, LeasesKeepTheRowAndTheLastReleaseRemovesIt) {
  TempDir dir;
  RuntimeManager pool(dir.path());
  auto w = workspace("w");
  pool.touch_claude_turn_activity(w, "claude-turn:1");
  pool.touch_claude_stream_activity(w, "claude-stream:1");
  auto row = pool.snapshot_rows().at(0);
  EXPECT_EQ(row.identity.engine, "claude");
  EXPECT_EQ(row.wrapper_kind, "claude-cli");
  // Both kinds of lease are held, and the stream decides the state.
  EXPECT_EQ(row.state, RuntimeState::Streaming);
  EXPECT_FALSE(pool.sync_claude_runtime_if_source_active(w, "claude-turn:1", {})) << "no pids: only logged";
  // The test's own pid is used because it is sure to belong to a running process.
  EXPECT_TRUE(pool.sync_claude_runtime_if_source_active(w, "claude-turn:1", {static_cast<std::uint32_t>(::getpid())}));
  EXPECT_EQ(pool.entry("claude", "w")->pid, static_cast<std::uint32_t>(::getpid()));
  pool.release_claude_terminal_activity("w", "claude-turn:1", "claude-stream:1");
  EXPECT_FALSE(pool.entry("claude", "w"));
  // A process report may come in after the turn has ended. It must not bring the row back, as no
  // lease would be left to remove it later.
  EXPECT_FALSE(pool.sync_claude_runtime_if_source_active(w, "claude-turn:1", {1})) << "the turn is over";
  EXPECT_FALSE(pool.entry("claude", "w"));
}

// Eight threads ask for the same runtime at once. One passes the gate and starts it; the others
// have to end up with that same session, found by look_up, instead of starting their own.
TEST(RuntimeGates, RacingCallersStartOneRuntime) {
  TempDir dir;
  FakeCodex codex;
  auto pool = std::make_shared<RuntimeManager>(dir.path());
  session_lifecycle::SessionMap sessions;
  std::atomic<int> spawns{0};
  auto w = workspace("w");
  session_lifecycle::AcquireSteps steps{
      .look_up = [&]() -> std::shared_ptr<backend::app_server::WorkspaceSession> {
        return sessions.with([](auto& map) -> std::shared_ptr<backend::app_server::WorkspaceSession> {
          auto it = map.find("w");
          return it == map.end() ? nullptr : it->second;
        });
      },
      .still_registered = [] { return Status{}; },
      .spawn = [&]() -> Result<std::shared_ptr<backend::app_server::WorkspaceSession>> {
        // Atomic because this would be reached from several threads at once if the gate let more
        // than one through.
        ++spawns;
        auto session = codex.session("w");
        session->attach_runtime_manager(pool);
        return session;
      },
      .install = [&](std::shared_ptr<backend::app_server::WorkspaceSession> s) {
        return session_lifecycle::replace_workspace_session(sessions, "w", std::move(s), "ensure-runtime-ready",
                                                            pool.get());
      },
  };
  std::vector<std::thread> threads;
  // Given its full size before the threads start, so each one writes to its own place and nothing
  // is moved in memory.
  std::vector<std::shared_ptr<backend::app_server::WorkspaceSession>> got(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto r = session_lifecycle::acquire_runtime(*pool, w, {}, steps);
      // ASSERT in a lambda leaves just this lambda, so the other threads go on and can still be
      // joined.
      ASSERT_TRUE(r) << r.error();
      got[i] = *r;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(spawns.load(), 1);
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
  auto e = pool->entry("codex", "w");
  EXPECT_TRUE(e->active);
  EXPECT_EQ(e->pid, got[0]->process_id());
  // The caller that got the lease must have given it back; a gate left behind would hold up the
  // next start.
  EXPECT_FALSE(pool->acquire_in_flight("codex"));
  (void)session_lifecycle::stop_workspace_session_with_source(sessions, "w",
                                                              backend::app_server::RuntimeShutdownSource::user_manual_shutdown,
                                                              pool.get());
}

TEST(RuntimeGates, StaleLeaderIsTakenOverAndItsLateFinishRemovesNothing) {
  // Keeps the waits short in real time. The age of the gate is counted on the manual clock
  // instead, which stands still during these waits.
  core::ScopedTimeoutOverride wait("runtime.acquire_wait", std::chrono::milliseconds(20));
  core::ScopedTimeoutOverride pause("runtime.recovery_backoff", std::chrono::milliseconds(1));
  TempDir dir;
  core::ManualClock clock;
  RuntimeManager pool(dir.path(), ledger::kLedgerFileName, clock);
  pool.record_starting(workspace("w"), "codex", "ensure-runtime-ready");
  auto first = pool.begin_runtime_acquire_or_retry("codex", "w", "ensure-runtime-ready", "timed out", false);
  ASSERT_TRUE(first && std::holds_alternative<RuntimeAcquireLease>(*first));

  // Four rounds, one more than the three failures that lead to quarantine. The first caller still
  // holds the gate, so each waiter times out and is told to retry, and none of this may count as a
  // failed start.
  for (int i = 0; i < 4; ++i) {
    auto waiter = pool.begin_runtime_acquire_or_retry("codex", "w", "ensure-runtime-ready", "timed out", true);
    ASSERT_TRUE(waiter) << "a waiter's time-out is no failed start: " << waiter.error();
    EXPECT_TRUE(std::holds_alternative<RuntimeAcquireRetry>(*waiter));
    EXPECT_EQ(pool.entry("codex", "w")->recovery.last_guard_state, "cooldown");
  }
  // The gate is stale at an age of 15'000 ms: one millisecond earlier the caller is still told to
  // retry, then it takes the lease over.
  clock.advance(std::chrono::milliseconds(14'999));
  auto early = pool.begin_runtime_acquire_or_retry("codex", "w", "src", "timed out", false);
  EXPECT_TRUE(std::holds_alternative<RuntimeAcquireRetry>(*early));
  clock.advance(std::chrono::milliseconds(1));
  auto taken = pool.begin_runtime_acquire_or_retry("codex", "w", "src", "timed out", false);
  ASSERT_TRUE(taken && std::holds_alternative<RuntimeAcquireLease>(*taken));
  EXPECT_EQ(pool.entry("codex", "w")->recovery.last_guard_state, "leader");

  // The old leader finishes after its gate was replaced. Finishing must remove the gate only if it
  // is the lease's own, or a third caller could start a runtime beside the new leader.
  pool.finish_runtime_acquire(std::get<RuntimeAcquireLease>(*first));
  EXPECT_TRUE(pool.acquire_in_flight("codex")) << "the old leader's finish removed the new gate";
  pool.finish_runtime_acquire(std::get<RuntimeAcquireLease>(*taken));
  EXPECT_FALSE(pool.acquire_in_flight("codex"));
}

TEST(RuntimeGates, ThreeFailedStartsQuarantine) {
  core::ScopedTimeoutOverride pause("runtime.recovery_backoff", std::chrono::milliseconds(1));
  TempDir dir;
  core::ManualClock clock;
  RuntimeManager pool(dir.path(), ledger::kLedgerFileName, clock);
  auto w = workspace("w");
  int spawns = 0;
  // Sets the failing spawn alone; the acquire has to get along without the other steps.
  session_lifecycle::AcquireSteps failing{
      .spawn = [&]() -> Result<std::shared_ptr<backend::app_server::WorkspaceSession>> {
        ++spawns;
        return Err("spawn failed");
      }};
  session_lifecycle::AcquireRequest automatic{.source = "reconnect", .automatic_recovery = true};
  auto r = session_lifecycle::acquire_runtime(pool, w, automatic, failing);
  ASSERT_FALSE(r);
  // One call makes all three tries itself, with a pause after a failure, and then gives up with
  // the quarantine message.
  EXPECT_EQ(spawns, 3);
  EXPECT_EQ(r.error(),
            "[RUNTIME_RECOVERY_QUARANTINED] Runtime recovery paused for workspace w (engine codex) after 3 "
            "consecutive failures. Retry after 15s. Last error: spawn failed");
  auto row = pool.snapshot_rows().at(0);
  EXPECT_EQ(row.recovery.startup_state, RuntimeStartupState::Quarantined);
  EXPECT_EQ(row.lifecycle_state, RuntimeLifecycleState::Quarantined);

  // Of the 15'000 ms, 8'999 are left. The message says 9s, so the rest is rounded up to whole
  // seconds.
  clock.advance(std::chrono::milliseconds(6'001));
  auto refused = pool.begin_runtime_acquire_or_retry("codex", "w", "reconnect", "t", true);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("after repeated failures. Retry after 9s. Last error: spawn failed"),
            std::string::npos)
      << refused.error();

  // The last argument says that this isn't automatic recovery. Such a request is let through
  // although the quarantine still has time to run, and it clears the count of failures.
  auto explicit_request = pool.begin_runtime_acquire_or_retry("codex", "w", "explicit-connect", "t", false);
  ASSERT_TRUE(explicit_request && std::holds_alternative<RuntimeAcquireLease>(*explicit_request));
  pool.finish_runtime_acquire(std::get<RuntimeAcquireLease>(*explicit_request));
  EXPECT_TRUE(pool.ensure_recovery_ready("codex", "w")) << "the explicit request reset the count";

  // Had the old count been kept, this would be the fourth failure and be refused; after the reset
  // it is the first.
  auto once = pool.record_recovery_failure_with_backoff("codex", "w", "s", "again");
  EXPECT_TRUE(once) << "counting starts again from one";
}

}  // namespace
}  // namespace tolvex::runtime
