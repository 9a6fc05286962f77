// The ledger file and the snapshot answer, byte for byte against files written
// by an earlier build: the pool's records may change shape inside, never on
// disk or on the wire. A mismatch leaves the bytes written now beside the build
// (<name>.actual) for a look with diff.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "command_registry/answer.h"
#include "core/deadline.h"
#include "core/file_io.h"
#include "runtime/ledger.h"
#include "runtime/pool_types.h"
#include "runtime/runtime_manager.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::runtime {
namespace {

namespace fs = std::filesystem;
using ::tolvex::testing::TempDir;

// The base of all times in these tests, so the bytes don't depend on when they run. The golden
// files hold times derived from it: moving it breaks them, including the one that must stay as an
// earlier build wrote it.
constexpr std::uint64_t kGoldenNow = 1'700'000'000'000;

// Built from the source directory, so the tests find the files whatever directory they are run
// from.
fs::path golden_path(std::string_view name) {
  return fs::path(TOLVEX_SOURCE_DIR) / "tests/runtime/golden" / std::string(name);
}

// A missing or unreadable golden file fails just as a difference does. The failure is not fatal,
// so a test that compares two files reports on both in one run.
void expect_golden(std::string_view name, const std::string& actual) {
  auto golden = core::read_file_bytes(golden_path(name));
  if (golden && *golden == actual) return;
  // The new bytes go to the build directory and never over the golden file, so a failing run can't
  // make itself pass the next time.
  auto out = fs::path(TOLVEX_BINARY_DIR) / (std::string(name) + ".actual");
  (void)core::write_string_atomically(out, actual);
  ADD_FAILURE() << name << (golden ? " differs from its golden file" : " has no golden file")
                << "; written now: " << out.string();
}

// The smallest entry the rows here start from: an identity and a last use one second before
// kGoldenNow. Callers overwrite what they need, as full_entry does with the last use.
RuntimeEntry with_identity(std::string id, std::string engine) {
  RuntimeEntry e;
  e.identity.workspace_id = id;
  e.identity.workspace_name = "Workspace " + id;
  e.identity.workspace_path = "/work/" + id;
  e.identity.engine = std::move(engine);
  e.last_used_at_ms = kGoldenNow - 1'000;
  return e;
}

// Every field of an entry set, and every optional present.
RuntimeEntry full_entry() {
  auto e = with_identity("full", "codex");
  e.pid = 4242;
  e.wrapper_kind = "direct";
  e.resolved_bin = "/usr/bin/codex";
  e.started_at_ms = kGoldenNow - 60'000;
  e.last_used_at_ms = kGoldenNow - 10;
  e.pinned = true;
  e.turn_leases = {"turn:t1", "turn:t2"};
  e.stream_leases = {"stream:t1"};
  e.active_work_since_ms = kGoldenNow - 5'000;
  e.active_work_last_renewed_at_ms = kGoldenNow - 20;
  e.foreground_work.state = RuntimeForegroundWorkState::ResumePending;
  e.foreground_work.source = "thread-resume";
  e.foreground_work.thread_id = "thread-1";
  e.foreground_work.turn_id = "turn-1";
  e.foreground_work.since_ms = kGoldenNow - 4'000;
  // With the start 4 s back and the end 56 s ahead, the window is 60 s and still open at
  // kGoldenNow. timed_out is nevertheless set by hand below; the "fg" row is the opposite case,
  // with the flag left alone and the time passed.
  e.foreground_work.timeout_at_ms = kGoldenNow + 56'000;
  e.foreground_work.last_event_at_ms = kGoldenNow - 30;
  e.foreground_work.timed_out = true;
  e.evict_candidate = true;
  e.eviction_reason = std::string(kManualReleaseWaiting);
  e.manual_release_requested = true;
  // The quotes and the line break have to be escaped in JSON, so the golden bytes cover escaping
  // as well.
  e.error = "runtime \"exited\"\nwith a line break";
  e.last_exit.reason_code = "process-exited";
  e.last_exit.message = "exited with code 3";
  e.last_exit.at_ms = kGoldenNow - 100;
  // Negative, so the sign has to survive writing and reading back. The message above is free text
  // and isn't derived from it.
  e.last_exit.code = -3;
  e.last_exit.signal = "SIGTERM";
  e.last_exit.pending_request_count = 7;
  e.process_diagnostics = RuntimeProcessDiagnostics{.root_processes = 1,
                                                    .total_processes = 4,
                                                    .node_processes = 2,
                                                    .root_command = "codex app-server",
                                                    .managed_runtime_processes = 1,
                                                    .resume_helper_processes = 1,
                                                    .orphan_residue_processes = 0};
  e.recovery.startup_state = RuntimeStartupState::SuspectStale;
  e.recovery.last_recovery_source = "ensure-runtime-ready";
  e.recovery.last_guard_state = "probe-failed";
  e.recovery.last_replace_reason = "stale-binding";
  e.recovery.last_probe_failure = "probe timed out";
  e.recovery.last_probe_failure_source = "health-probe";
  e.has_stopping_predecessor = true;
  e.active = true;
  e.zombie_suspected = true;
  // The three lists have different lengths, 3, 1 and 2, so they can be told apart by count alone.
  e.recent_spawn_times_ms = {kGoldenNow - 40'000, kGoldenNow - 20'000, kGoldenNow - 1};
  e.recent_replace_times_ms = {kGoldenNow - 2};
  e.recent_force_kill_times_ms = {kGoldenNow - 3, kGoldenNow - 4};
  return e;
}

// The rows of a representative pool: one with everything, one with only what
// is required, and two in between (foreground work alone, a quarantined start).
std::vector<RuntimePoolRow> representative_rows() {
  // Apart from the pid it has only what with_identity sets, so the files also fix how absent
  // values are written.
  auto bare = with_identity("bare", "codex");
  bare.pid = 1;

  auto foreground = with_identity("fg", "claude");
  foreground.foreground_work.state = RuntimeForegroundWorkState::StartupPending;
  foreground.foreground_work.source = "turn-start";
  foreground.foreground_work.thread_id = "thread-2";
  // Started 90 s and due 30 s before kGoldenNow: a 60 s window that ran out 30 s ago. The row is
  // built with kGoldenNow as its present, so this holds whatever the machine's clock says.
  foreground.foreground_work.since_ms = kGoldenNow - 90'000;
  foreground.foreground_work.timeout_at_ms = kGoldenNow - 30'000;  // passed: shown timed out
  foreground.foreground_work.last_event_at_ms = kGoldenNow - 80'000;
  foreground.process_diagnostics = RuntimeProcessDiagnostics{.root_processes = 1, .total_processes = 1};
  foreground.last_exit.reason_code = "manual-shutdown";
  foreground.starting = true;

  // Spelled with a capital, unlike the other Codex rows, so a change in how engine names are
  // compared or written can show up here.
  auto quarantined = with_identity("q", "Codex");
  quarantined.recovery.startup_state = RuntimeStartupState::Quarantined;
  quarantined.recovery.last_probe_failure = "Manual Shutdown requested";
  quarantined.recovery.last_guard_state = "pre-probe-rejected";
  quarantined.stopping = true;
  quarantined.started_at_ms = kGoldenNow - 7;

  // The order counts: the files are compared as bytes and the read-back test compares rows by
  // index.
  return {runtime_pool_row_from_entry(full_entry(), kGoldenNow), runtime_pool_row_from_entry(bare, kGoldenNow),
          runtime_pool_row_from_entry(foreground, kGoldenNow), runtime_pool_row_from_entry(quarantined, kGoldenNow)};
}

// The counters run from 1 to 13 and the times lie 1 to 4 ms back, all different, so two fields
// swapped by the writer or the reader can't cancel out. Designated initializers must follow the
// order of declaration, so reordering the struct stops this from compiling.
RuntimePoolDiagnostics full_diagnostics() {
  return RuntimePoolDiagnostics{
      .orphan_entries_found = 1,
      .orphan_entries_cleaned = 2,
      .orphan_entries_failed = 3,
      .force_kill_count = 4,
      .lease_blocked_eviction_count = 5,
      .coordinator_abort_count = 6,
      .startup_managed_node_processes = 7,
      .startup_resume_helper_node_processes = 8,
      .startup_orphan_residue_processes = 9,
      .last_orphan_sweep_at_ms = kGoldenNow - 1,
      .last_shutdown_at_ms = kGoldenNow - 2,
      .runtime_end_diagnostics_recorded = 10,
      .last_runtime_end_reason_code = "process-exited",
      .last_runtime_end_message = "exited",
      .last_runtime_end_at_ms = kGoldenNow - 3,
      .last_runtime_end_workspace_id = "full",
      .last_runtime_end_engine = "codex",
      .claude_ask_user_question_resume_attempt_count = 11,
      .claude_ask_user_question_resume_success_count = 12,
      .claude_ask_user_question_resume_failure_count = 13,
      .last_claude_ask_user_question_resume_at_ms = kGoldenNow - 4,
      .last_claude_ask_user_question_resume_workspace_id = "fg",
      .last_claude_ask_user_question_resume_thread_id = "thread-2",
      .last_claude_ask_user_question_resume_turn_id = "turn-2",
      .last_claude_ask_user_question_resume_request_id = "request-2",
      .last_claude_ask_user_question_resume_status = "failure",
      .last_claude_ask_user_question_resume_error = "no answer",
  };
}

// Used both to write ledger.json and as the expected value when reading
// ledger_written_before.json. The latter never changes, so altering a value here breaks the
// read-back test, and regenerating ledger.json won't mend that.
PersistedRuntimeLedger representative_ledger() {
  return PersistedRuntimeLedger{.rows = representative_rows(), .diagnostics = full_diagnostics()};
}

TEST(RuntimePoolGolden, LedgerFileKeepsItsBytes) {
  expect_golden("ledger.json", ledger::ledger_text(representative_ledger()));
}

TEST(RuntimePoolGolden, SnapshotAnswerKeepsItsBytes) {
  RuntimePoolSnapshot s;
  s.rows = representative_rows();
  // Worked out from the rows rather than typed in, so the golden file also covers the way the
  // summary counts them.
  s.summary = runtime_pool_summary_from_rows(s.rows);
  s.budgets = RuntimePoolBudgetSnapshot{.max_hot_codex = 3,
                                        .max_warm_codex = 0,
                                        .warm_ttl_seconds = 65535,
                                        .restore_threads_only_on_launch = false,
                                        .force_cleanup_on_exit = true,
                                        .orphan_sweep_on_launch = false};
  s.diagnostics = full_diagnostics();
  // The first engine has a different number in each count, 1 to 9, so swapped fields show. The
  // second sets only its name and leaves the counts at their defaults.
  s.engine_observability = {RuntimeEngineObservability{.engine = "codex",
                                                       .session_count = 1,
                                                       .tracked_root_processes = 2,
                                                       .tracked_total_processes = 3,
                                                       .tracked_node_processes = 4,
                                                       .host_managed_root_processes = 5,
                                                       .host_unmanaged_root_processes = 6,
                                                       .external_root_processes = 7,
                                                       .host_unmanaged_total_processes = 8,
                                                       .external_total_processes = 9},
                            RuntimeEngineObservability{.engine = "claude"}};
  expect_golden("snapshot.json", command_registry::AnswerValue::of(s).text());
}

// ledger.json follows the writer (a new key is a deliberate change of it);
// ledger_written_before.json stays as an earlier build wrote it, so every
// later writer still reads it.
TEST(RuntimePoolGolden, LedgerWrittenBeforeReadsBackWhole) {
  auto text = core::read_file_bytes(golden_path("ledger_written_before.json"));
  ASSERT_TRUE(text) << text.error();
  auto read = ledger::parse_ledger(*text);
  ASSERT_TRUE(read) << read.error();
  auto expected = representative_ledger();
  // Fatal, because the loop below indexes both lists up to the expected size; a shorter list would
  // be read past its end.
  ASSERT_EQ(read->rows.size(), expected.rows.size());
  for (std::size_t i = 0; i < expected.rows.size(); ++i)
    EXPECT_TRUE(read->rows[i] == expected.rows[i]) << "row " << i << " (" << expected.rows[i].identity.workspace_id << ")";
  EXPECT_EQ(read->diagnostics, expected.diagnostics);
  // Writing both out again also covers a field that the writer puts out but the equality operators
  // might leave aside.
  EXPECT_EQ(ledger::ledger_text(*read), ledger::ledger_text(expected));
}

// The next start's pool reads a ledger an earlier build wrote: its rows are
// the runtimes left behind, its counters carry over.
TEST(RuntimePoolGolden, PoolSweepsALedgerWrittenBefore) {
  TempDir dir;
  // This is the golden file that the last test in this file writes, so the numbers expected below
  // come from the calls made there: one force kill, one coordinator abort, and "d" as the last
  // runtime to end.
  auto text = core::read_file_bytes(golden_path("pool_ledger.json"));
  ASSERT_TRUE(text) << text.error();
  // The pool gets a copy under the name it looks for. The sweep rewrites its ledger, so working on
  // the golden file itself would destroy it.
  ASSERT_TRUE(core::write_string_atomically(dir.path() / std::string(ledger::kLedgerFileName), *text));
  core::ManualClock clock;
  // Fixing the clock lets the time of the sweep be checked exactly below.
  clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(kGoldenNow)));
  RuntimeManager pool(dir.path(), ledger::kLedgerFileName, clock);
  pool.orphan_sweep_on_startup(true);
  auto d = pool.diagnostics();
  // Five workspaces are recorded in the test that writes this file, but only four rows are left in
  // it.
  EXPECT_EQ(d.orphan_entries_found, 4u) << "one per row, none with a process to end";
  EXPECT_EQ(d.orphan_entries_cleaned, 0u);
  // Carried over from the file: the sweep found nothing to end, so it adds no force kill of its
  // own.
  EXPECT_EQ(d.force_kill_count, 1u);
  EXPECT_EQ(d.coordinator_abort_count, 1u);
  EXPECT_EQ(d.last_runtime_end_workspace_id, "d");
  EXPECT_EQ(d.last_orphan_sweep_at_ms, kGoldenNow);
  // Read from disk again, to show that the sweep saved its result: the rows are gone, so the next
  // start won't find them again, and the counters match those in memory.
  auto after = ledger::read_ledger(pool.ledger_path());
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->rows.empty());
  EXPECT_EQ(after->diagnostics, d);
}

// The pool itself, driven through its recorders on a fixed clock, with no
// process of its own (so nothing in the answer depends on the machine).
TEST(RuntimePoolGolden, PoolWritesTheSameLedgerAndSnapshot) {
  TempDir dir;
  core::ManualClock clock;
  clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(kGoldenNow)));
  // Moves the fixed clock on by one second. The six calls below put the output at kGoldenNow +
  // 6'000, and adding, removing or moving one shifts times in both golden files.
  auto step = [&] { clock.advance(std::chrono::milliseconds(1'000)); };
  RuntimeManager pool(dir.path(), ledger::kLedgerFileName, clock);
  auto ws = [](std::string id) {
    types::WorkspaceEntry w;
    w.id = id;
    w.name = "Workspace " + id;
    w.path = "/work/" + id;
    return w;
  };

  pool.record_starting(ws("a"), "codex", "ensure-runtime-ready");
  step();
  pool.note_foreground_resume_pending(ws("a"), "codex", "thread-a", "turn-a", "thread-resume", 60'000);
  // Asked for while "a" still has foreground work pending from the call just above, so the order
  // of these two calls is part of the case.
  pool.release_to_cold("codex", "a");
  step();
  // "b" was never recorded as starting: the failure is the first the pool hears of it. The probe
  // failure and the pin then land on the same runtime.
  pool.record_failure(ws("b"), "codex", "spawn failed", "ensure-runtime-ready");
  pool.note_probe_failure("b", "codex", "probe timed out", "health-probe");
  pool.pin_runtime("codex", "b", true);
  step();
  pool.touch_claude_turn_activity(ws("c"), "turn:c1");
  pool.touch_claude_stream_activity(ws("c"), "stream:c1");
  step();
  pool.record_starting(ws("d"), "codex", "ensure-runtime-ready");
  // The start just above gives the pool a runtime "d" whose end can be recorded. The sweep test
  // relies on this being the last end in the ledger.
  ASSERT_TRUE(pool.record_runtime_ended_for_session("codex", "d", 4242, std::nullopt, "process-exited",
                                                    "exited with code 1", "SIGKILL", 1, 2));
  step();
  // Its last argument is 1'000, and the clock moves on by just 1'000 ms before the output is
  // taken, whereas "a" was given 60'000.
  pool.note_foreground_thread_create_pending(ws("e"), "claude", 1'000);
  pool.note_force_kill();
  pool.note_coordinator_abort();
  pool.record_claude_ask_user_question_resume_result("e", "thread-e", std::nullopt, "request-e", true, std::nullopt);
  pool.note_shutdown();
  step();

  // Also the input of the sweep test above: if this file is regenerated with other rows or
  // counters, the numbers expected there have to follow.
  expect_golden("pool_ledger.json", pool.ledger_text());
  // Left at their defaults, so a changed default that the snapshot shows will change
  // pool_snapshot.json.
  types::AppSettings settings;
  auto snapshot = pool.snapshot(settings);
  // Counted from the machine's processes, which the test does not own.
  snapshot.engine_observability.clear();
  expect_golden("pool_snapshot.json", command_registry::AnswerValue::of(snapshot).text());
}

}  // namespace
}  // namespace tolvex::runtime
