/*
 * Defines the data model that the runtime pool works on and gives its enums and records their JSON
 * names. A RuntimeEntry is the mutable side: leases, foreground work, flags and exit facts change
 * on it, and several of them can hold at once. Free functions reduce an entry to a single state, a
 * lifecycle with advice, and finally a RuntimePoolRow; rows in turn make up the snapshot, the
 * summary and the persisted ledger. Times ending in _ms are milliseconds supplied by the caller,
 * and an absent optional means "not known" or "not applicable" rather than zero.
 */
#pragma once
// The pool's records: the entry it keeps per runtime, the row it shows and
// persists, its diagnostics and the answers of its commands, with their JSON
// forms. Rows are projections of entries, computed when needed.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::runtime {

// The order here pairs with the names in EnumTraits below and is no ranking; which state wins when
// several apply is settled in runtime_state_of().
enum class RuntimeState {
  Starting,
  StartupPending,
  ResumePending,
  Acquired,
  Streaming,
  GracefulIdle,
  Evictable,
  Stopping,
  Failed,
  ZombieSuspected,
};
// A coarser view than RuntimeState with its own precedence, so the two can differ for one entry:
// state Failed with lifecycle Stopping is possible.
enum class RuntimeLifecycleState { Idle, Acquiring, Active, Replacing, Stopping, Recovering, Quarantined, Ended };
// In the lifecycle only Cooldown and Quarantined count; they give Recovering and Quarantined. The
// other values leave the choice to the entry's flags, work and pid.
enum class RuntimeStartupState { Starting, Ready, SuspectStale, Cooldown, Quarantined };
// There is no "none" value: the absence of pending work is an empty optional in ForegroundWork.
enum class RuntimeForegroundWorkState { StartupPending, ResumePending };
enum class TurnReconciliationRuntimeStatus { Completed, Running, Failed, Stalled, RuntimeEnded, Unknown, QueryFailed };
enum class TurnReconciliationStatusSource { Runtime, RuntimeEndContext, BackendCache, SessionSummary, RecoveryState };

// The eviction reason a user release keeps while active work holds the runtime.
inline constexpr std::string_view kManualReleaseWaiting = "manual-release-waiting-for-active-work";
// Shared by the pruning and the counting of recent events, so a change moves both together. A time
// exactly 30 seconds old is still inside.
inline constexpr std::uint64_t kRecentWindowMs = 30'000;

// An entry keeps the last known record, and a fresher one can be handed in when its row is built.
struct RuntimeProcessDiagnostics {
  std::uint32_t root_processes = 0;
  std::uint32_t total_processes = 0;
  std::uint32_t node_processes = 0;
  std::optional<std::string> root_command;
  std::uint32_t managed_runtime_processes = 0;
  std::uint32_t resume_helper_processes = 0;
  std::uint32_t orphan_residue_processes = 0;
  bool operator==(const RuntimeProcessDiagnostics&) const = default;
};

// Which runtime a row or an entry is about.
struct RuntimeIdentity {
  std::string workspace_id;
  std::string workspace_name;
  std::string workspace_path;
  std::string engine;  // normalised
  bool operator==(const RuntimeIdentity&) const = default;
};

// Work a runtime carries before any lease holds it: a turn start or a thread
// resume waiting on the runtime, until its first event or its time-out.
struct ForegroundWork {
  // Decides whether the record counts as work: has_active_work() and the ledger and snapshot tests
  // look at this field alone.
  std::optional<RuntimeForegroundWorkState> state;
  std::optional<std::string> source;
  std::optional<std::string> thread_id;
  // Absent means the turn is not known, and a reconciliation query then matches on the thread.
  std::optional<std::string> turn_id;
  std::optional<std::uint64_t> since_ms;
  // Set to at least 1 ms after since_ms, unless the sum saturates at the largest value.
  std::optional<std::uint64_t> timeout_at_ms;
  std::optional<std::uint64_t> last_event_at_ms;
  // Cleared when new work is set. In a row it also turns true once timeout_at_ms has been reached,
  // without the entry's own flag changing.
  bool timed_out = false;
  bool operator==(const ForegroundWork&) const = default;
};

// How the runtime's last process ended.
struct RuntimeLastExit {
  // While set, it takes first place among the row's reasons and makes the lifecycle Ended unless
  // the entry is replacing, stopping or quarantined.
  std::optional<std::string> reason_code;
  std::optional<std::string> message;
  std::optional<std::uint64_t> at_ms;
  std::optional<std::int32_t> code;
  std::optional<std::string> signal;
  std::uint32_t pending_request_count = 0;
  bool operator==(const RuntimeLastExit&) const = default;
};

// Where the runtime's start and recovery stand, and what last moved them.
struct RuntimeRecovery {
  std::optional<RuntimeStartupState> startup_state;
  std::optional<std::string> last_recovery_source;
  // "pre-probe-rejected" and "replacement-waiter" influence the derived reason code; other values
  // are only carried along.
  std::optional<std::string> last_guard_state;
  std::optional<std::string> last_replace_reason;
  // Free text. Its presence alone yields a reason code, and its wording is searched for a manual
  // shutdown.
  std::optional<std::string> last_probe_failure;
  std::optional<std::string> last_probe_failure_source;
  bool operator==(const RuntimeRecovery&) const = default;
};

// The shared records are written flat: their keys sit among the row's.
struct RuntimePoolRow {
  RuntimeIdentity identity;
  RuntimeState state = RuntimeState::GracefulIdle;
  // Derived from the entry together with state; the defaults stand only until the row is filled.
  RuntimeLifecycleState lifecycle_state = RuntimeLifecycleState::Idle;
  std::optional<std::uint32_t> pid;
  // Pid and start time in one string, which tells two processes apart even when they had the same
  // pid.
  std::optional<std::string> runtime_generation;
  std::optional<std::string> wrapper_kind;
  std::optional<std::string> resolved_bin;
  std::optional<std::uint64_t> started_at_ms;
  std::uint64_t last_used_at_ms = 0;
  bool pinned = false;
  std::uint32_t turn_lease_count = 0;
  std::uint32_t stream_lease_count = 0;
  // Holds the turn and stream lease keys together, so its length is the sum of the two counts
  // above.
  std::vector<std::string> lease_sources;
  bool active_work_protected = false;
  std::optional<std::string> active_work_reason;
  // Comes from the leases when they have a time, otherwise from the foreground work.
  std::optional<std::uint64_t> active_work_since_ms;
  std::optional<std::uint64_t> active_work_last_renewed_at_ms;
  ForegroundWork foreground_work;
  bool evict_candidate = false;
  std::optional<std::string> eviction_reason;
  std::optional<std::string> error;
  RuntimeLastExit last_exit;
  std::optional<RuntimeProcessDiagnostics> process_diagnostics;
  RuntimeRecovery recovery;
  // Derived by lifecycle_projection(); the raw exit reason is kept separately in last_exit.
  std::optional<std::string> reason_code;
  std::optional<std::string> recovery_source;
  bool retryable = false;
  std::optional<std::string> user_action;
  bool has_stopping_predecessor = false;
  std::uint32_t recent_spawn_count = 0;
  std::uint32_t recent_replace_count = 0;
  std::uint32_t recent_force_kill_count = 0;
  // Taken at spawn: what tells the process from a later one with its pid, and
  // the run marker its whole tree carries.
  std::optional<std::uint64_t> process_start_ticks;
  std::optional<std::string> run_marker;

  // Compares each member, including those that depend on time. Two rows of an unchanged entry can
  // be unequal because a recent event left the 30-second window between them.
  bool operator==(const RuntimePoolRow&) const = default;
};

// Pool-wide facts, not tied to one row; both the snapshot and the persisted ledger carry them.
struct RuntimePoolDiagnostics {
  std::uint32_t orphan_entries_found = 0;
  std::uint32_t orphan_entries_cleaned = 0;
  std::uint32_t orphan_entries_failed = 0;
  std::uint32_t force_kill_count = 0;
  std::uint32_t lease_blocked_eviction_count = 0;
  std::uint32_t coordinator_abort_count = 0;
  std::uint32_t startup_managed_node_processes = 0;
  std::uint32_t startup_resume_helper_node_processes = 0;
  std::uint32_t startup_orphan_residue_processes = 0;
  std::optional<std::uint64_t> last_orphan_sweep_at_ms;
  std::optional<std::uint64_t> last_shutdown_at_ms;
  std::uint32_t runtime_end_diagnostics_recorded = 0;
  std::optional<std::string> last_runtime_end_reason_code;
  std::optional<std::string> last_runtime_end_message;
  std::optional<std::uint64_t> last_runtime_end_at_ms;
  std::optional<std::string> last_runtime_end_workspace_id;
  std::optional<std::string> last_runtime_end_engine;
  std::uint32_t claude_ask_user_question_resume_attempt_count = 0;
  std::uint32_t claude_ask_user_question_resume_success_count = 0;
  std::uint32_t claude_ask_user_question_resume_failure_count = 0;
  std::optional<std::uint64_t> last_claude_ask_user_question_resume_at_ms;
  std::optional<std::string> last_claude_ask_user_question_resume_workspace_id;
  std::optional<std::string> last_claude_ask_user_question_resume_thread_id;
  std::optional<std::string> last_claude_ask_user_question_resume_turn_id;
  std::optional<std::string> last_claude_ask_user_question_resume_request_id;
  std::optional<std::string> last_claude_ask_user_question_resume_status;
  std::optional<std::string> last_claude_ask_user_question_resume_error;
  bool operator==(const RuntimePoolDiagnostics&) const = default;
};

struct RuntimeEngineObservability {
  std::string engine;
  std::uint32_t session_count = 0;
  std::uint32_t tracked_root_processes = 0;
  std::uint32_t tracked_total_processes = 0;
  std::uint32_t tracked_node_processes = 0;
  std::uint32_t host_managed_root_processes = 0;
  std::uint32_t host_unmanaged_root_processes = 0;
  std::uint32_t external_root_processes = 0;
  std::uint32_t host_unmanaged_total_processes = 0;
  std::uint32_t external_total_processes = 0;
};

struct RuntimePoolBudgetSnapshot {
  std::uint8_t max_hot_codex = 1;
  std::uint8_t max_warm_codex = 2;
  // 7200 seconds is two hours. The 16-bit type holds at most 65535 seconds, a little over 18
  // hours.
  std::uint16_t warm_ttl_seconds = 7200;
  bool restore_threads_only_on_launch = true;
  bool force_cleanup_on_exit = true;
  bool orphan_sweep_on_launch = true;
};

// Not each state has a counter, and protected, pinned and engine counts cut across the states, so
// the fields do not sum to total_runtimes.
struct RuntimePoolSummary {
  std::uint64_t total_runtimes = 0;
  std::uint64_t acquired_runtimes = 0;
  std::uint64_t streaming_runtimes = 0;
  std::uint64_t graceful_idle_runtimes = 0;
  std::uint64_t evictable_runtimes = 0;
  std::uint64_t active_work_protected_runtimes = 0;
  std::uint64_t pinned_runtimes = 0;
  std::uint64_t codex_runtimes = 0;
  std::uint64_t claude_runtimes = 0;
};

struct RuntimePoolSnapshot {
  std::vector<RuntimePoolRow> rows;
  // Consistent only if it is counted from the same rows as above; nothing in the struct ties the
  // two together.
  RuntimePoolSummary summary;
  RuntimePoolBudgetSnapshot budgets;
  RuntimePoolDiagnostics diagnostics;
  std::vector<RuntimeEngineObservability> engine_observability;
};

// Keeps no summary, as that can be counted again from the rows.
struct PersistedRuntimeLedger {
  std::vector<RuntimePoolRow> rows;
  RuntimePoolDiagnostics diagnostics;
};

struct TurnReconciliationStatusResponse {
  std::string workspace_id;
  std::string engine;
  std::string thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> runtime_session_id;
  std::optional<std::string> runtime_lease_id;
  // Starts as Unknown, so an answer nobody has filled in claims neither success nor failure.
  TurnReconciliationRuntimeStatus status = TurnReconciliationRuntimeStatus::Unknown;
  TurnReconciliationStatusSource status_source = TurnReconciliationStatusSource::Runtime;
  std::optional<std::uint64_t> observed_at_ms;
  std::string bounded_reason;
};

// The pool's bookkeeping of one runtime (one per engine and workspace).
struct RuntimeEntry {
  RuntimeIdentity identity;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> wrapper_kind;
  std::optional<std::string> resolved_bin;
  std::optional<std::uint64_t> started_at_ms;
  std::uint64_t last_used_at_ms = 0;
  bool pinned = false;
  // Keys such as "turn:42" and, in the next set, "stream:42". Being sets, they do not count
  // holders: adding a key twice keeps one lease, and one erase releases it.
  std::set<std::string> turn_leases;
  std::set<std::string> stream_leases;
  // This time and the next belong to leases only. After changing a lease set, call
  // refresh_active_work_protection() so they start, renew or clear with it.
  std::optional<std::uint64_t> active_work_since_ms;
  std::optional<std::uint64_t> active_work_last_renewed_at_ms;
  ForegroundWork foreground_work;
  bool evict_candidate = false;
  std::optional<std::string> eviction_reason;
  bool manual_release_requested = false;
  std::optional<std::string> error;
  RuntimeLastExit last_exit;
  std::optional<RuntimeProcessDiagnostics> process_diagnostics;
  RuntimeRecovery recovery;
  bool has_stopping_predecessor = false;
  // These four flags do not exclude each other, and nothing here keeps them consistent;
  // runtime_state_of() and lifecycle_projection() rank them.
  bool active = false;
  bool starting = false;
  bool stopping = false;
  bool zombie_suspected = false;
  // The three queues must stay in ascending order, because record_recent_event() drops expired
  // times from the front only.
  std::deque<std::uint64_t> recent_spawn_times_ms;
  std::deque<std::uint64_t> recent_replace_times_ms;
  std::deque<std::uint64_t> recent_force_kill_times_ms;
  std::optional<std::uint64_t> process_start_ticks;
  std::optional<std::string> run_marker;

  bool has_leases() const { return !turn_leases.empty() || !stream_leases.empty(); }
  // Wider than has_leases(): pending foreground work counts too, although it does not keep the
  // lease times alive.
  bool has_active_work() const { return has_leases() || foreground_work.state.has_value(); }
  // Gives "turn+stream", "turn", "stream" or the name of the pending foreground state, and nothing
  // when has_active_work() is false.
  std::optional<std::string> active_work_reason() const;
  // Keeps lease-held work's times and clears the eviction mark (a user
  // release waiting for the work stays); clears the times without leases.
  void refresh_active_work_protection(std::uint64_t now);
  void clear_active_work_times();
  // Replaces any earlier foreground work and takes the runtime off the eviction list; a blank
  // turn_id is stored as absent.
  void set_foreground_work_continuity(RuntimeForegroundWorkState state, std::string_view source,
                                      std::string_view thread_id, std::optional<std::string_view> turn_id,
                                      std::uint64_t timeout_ms, std::uint64_t now);
  // Assigning an empty record resets the ids, deadline and time-out flag along with the state, so
  // nothing stale can match a later query.
  void clear_foreground_work() { foreground_work = {}; }
  // Needed before a reused entry can leave Ended, because a recorded exit reason outranks even a
  // live pid.
  void clear_exit_facts() { last_exit = {}; }
  // Drops every lease, the active-work times, foreground work and the
  // eviction mark: the runtime carries no work any more.
  void drop_work();
  // Whether this runtime still carries the queried turn.
  bool matches_reconciliation_query(std::string_view thread_id, std::optional<std::string_view> turn_id) const;
};

// Appends now to one of the entry's recent-event queues, dropping times older
// than 30 s first.
void record_recent_event(std::deque<std::uint64_t>& times, std::uint64_t now);

// An absent user_action means there is nothing to do; retryable can be true together with "wait".
struct LifecycleProjection {
  RuntimeLifecycleState lifecycle_state = RuntimeLifecycleState::Idle;
  std::optional<std::string> reason_code;
  std::optional<std::string> recovery_source;
  std::optional<std::string> user_action;
  bool retryable = false;
};

RuntimeState runtime_state_of(const RuntimeEntry& entry);
// Pass the state that runtime_state_of() gives for the same entry; it is used for the reason code
// when no exit, probe or guard fact supplies one.
LifecycleProjection lifecycle_projection(const RuntimeEntry& entry, RuntimeState state);

bool entry_belongs_in_ledger(const RuntimeEntry& entry);
// Each entry that belongs in the ledger belongs here too, but not the reverse.
bool entry_belongs_in_snapshot(const RuntimeEntry& entry);

// The row of an entry at `now`; `fresh` replaces the stored process
// diagnostics when given.
RuntimePoolRow runtime_pool_row_from_entry(const RuntimeEntry& entry, std::uint64_t now,
                                           std::optional<RuntimeProcessDiagnostics> fresh = std::nullopt);

RuntimePoolSummary runtime_pool_summary_from_rows(const std::vector<RuntimePoolRow>& rows);

// One runtime's end as remembered for turn reconciliation.
struct RecentRuntimeEndContext {
  std::string reason_code;
  std::set<std::string> thread_ids;
  std::set<std::string> turn_ids;
  // Thread and turn as seen together, in that order. The separate sets above allow a match when
  // ids are known but were not recorded as a pair.
  std::set<std::pair<std::string, std::string>> thread_turns;
  std::uint64_t recorded_at_ms = 0;

  // Needs a non-blank thread, unlike the entry's method, where a blank one matches any foreground
  // thread.
  bool matches_reconciliation_query(std::string_view thread_id, std::optional<std::string_view> turn_id) const;
};

}  // namespace tolvex::runtime

// Names stand in the enumerators' order: Acquired has the value 3 and names[3] is "acquired". A
// new enumerator needs its name at the same position and a larger array size; with too few names
// the tail is filled with empty views and still compiles.
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::RuntimeState> {
  static constexpr std::array<std::string_view, 10> names{
      "starting",     "startup-pending", "resume-pending", "acquired", "streaming",
      "graceful-idle", "evictable",      "stopping",       "failed",   "zombie-suspected"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::RuntimeLifecycleState> {
  static constexpr std::array<std::string_view, 8> names{"idle",       "acquiring",  "active",      "replacing",
                                                         "stopping",   "recovering", "quarantined", "ended"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::RuntimeStartupState> {
  static constexpr std::array<std::string_view, 5> names{"starting", "ready", "suspect-stale", "cooldown",
                                                         "quarantined"};
};
// These names also show up as the active-work reason when no lease is held.
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::RuntimeForegroundWorkState> {
  static constexpr std::array<std::string_view, 2> names{"startup-pending", "resume-pending"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::TurnReconciliationRuntimeStatus> {
  static constexpr std::array<std::string_view, 7> names{"completed", "running",      "failed",     "stalled",
                                                         "runtime-ended", "unknown", "query-failed"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::runtime::TurnReconciliationStatusSource> {
  static constexpr std::array<std::string_view, 5> names{"runtime", "runtime-end-context", "backend-cache",
                                                         "session-summary", "recovery-state"};
};

// Each record declared here has its schema() defined in pool_types.cpp, and a new one needs both.
// The names are fully qualified because these lines stand outside any namespace. RuntimeEntry is
// not among them: it reaches JSON only as a row.
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimeProcessDiagnostics);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimeIdentity);
TOLVEX_DECLARE_RECORD(tolvex::runtime::ForegroundWork);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimeLastExit);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimeRecovery);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolRow);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolDiagnostics);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimeEngineObservability);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolBudgetSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolSummary);
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::runtime::PersistedRuntimeLedger);
TOLVEX_DECLARE_RECORD(tolvex::runtime::TurnReconciliationStatusResponse);
