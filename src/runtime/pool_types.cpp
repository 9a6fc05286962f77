/*
 * Turns the pool's bookkeeping of a runtime into what is shown, stored and answered about it.
 * Lease and foreground-work changes land on a RuntimeEntry, whose methods keep the work times and
 * the eviction mark in step with them. From there data flows one way: runtime_state_of() reduces
 * the entry to one state, lifecycle_projection() adds a lifecycle, a reason and advice,
 * runtime_pool_row_from_entry() copies all of it into a row, and the summary is counted from rows.
 * Time comes in as a millisecond `now` argument; no clock is read here. The second half binds each
 * record's members to their JSON keys.
 */
#include "runtime/pool_types.h"

#include <algorithm>
#include <limits>

#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::runtime {
namespace {

using types::Presence;

// Clamps instead of wrapping: a size of 4294967296 becomes 4294967295, where a bare cast would
// give 0.
std::uint32_t count_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Counts without pruning, so it works on a const entry, and looks at each time because the queue
// may still hold expired ones since its last record_recent_event(). The bound is inclusive: with
// now = 100000 the threshold is 70000, so 70000 counts and 69999 does not.
std::uint32_t recent_count(const std::deque<std::uint64_t>& times, std::uint64_t now) {
  // Early clock values would wrap in the unsigned subtraction; with now at or below 30000 the
  // threshold is 0 and every stored time counts.
  std::uint64_t threshold = now > kRecentWindowMs ? now - kRecentWindowMs : 0;
  std::size_t n = 0;
  for (auto t : times) n += t >= threshold ? 1 : 0;
  return count_u32(n);
}

// Folds absent, empty and blank text into one "no value" answer, so callers need a single test.
// The result is a view that owns no characters, so a caller that keeps it must copy it into a
// string first.
std::optional<std::string_view> trimmed_non_empty(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// Leases outrank foreground work: with a turn lease and a pending start the answer is "turn". The
// result is empty exactly when has_active_work() is false, so a new kind of work has to be added
// in both places.
std::optional<std::string> RuntimeEntry::active_work_reason() const {
  if (!turn_leases.empty() && !stream_leases.empty()) return "turn+stream";
  if (!turn_leases.empty()) return "turn";
  if (!stream_leases.empty()) return "stream";
  // Foreground work has no label of its own; the name of its pending state serves as the reason.
  if (foreground_work.state) return std::string(types::enum_string(*foreground_work.state));
  return std::nullopt;
}

void RuntimeEntry::clear_active_work_times() {
  active_work_since_ms.reset();
  active_work_last_renewed_at_ms.reset();
}

// To be called after the lease sets change, since it reads them to decide whether the times live
// on. It leaves foreground work alone, which carries its own times.
void RuntimeEntry::refresh_active_work_protection(std::uint64_t now) {
  // Without leases only the times go. The eviction mark and its reason stay as they are, because
  // an idle runtime may rightly be a candidate.
  if (!has_leases()) {
    clear_active_work_times();
    return;
  }
  // The start is set once per stretch of leased work, while the renewal moves on each call. Calls
  // at 1000 and 5000 leave since = 1000 and renewed = 5000; after the last lease goes and a new
  // one comes, since starts afresh.
  if (!active_work_since_ms) active_work_since_ms = now;
  active_work_last_renewed_at_ms = now;
  evict_candidate = false;
  // An absent reason also compares unequal to the constant, and resetting it again does no harm.
  // Only the waiting user release survives, so it can still be honoured once the work ends.
  if (eviction_reason != kManualReleaseWaiting) eviction_reason.reset();
}

// Overwrites each field of the foreground record, so a second call restarts the wait with a new
// deadline instead of extending the old one. The lease-based active-work times are not touched;
// the row falls back to since_ms and last_event_at_ms when they are unset.
void RuntimeEntry::set_foreground_work_continuity(RuntimeForegroundWorkState state, std::string_view source,
                                                  std::string_view thread_id, std::optional<std::string_view> turn_id,
                                                  std::uint64_t timeout_ms, std::uint64_t now) {
  auto& w = foreground_work;
  w.state = state;
  w.source = std::string(source);
  w.thread_id = std::string(thread_id);
  // A blank turn id is stored as absent, not as an empty string. matches_reconciliation_query()
  // reads an absent turn as "any turn of this thread", whereas a stored "" would match no queried
  // turn.
  if (auto t = trimmed_non_empty(turn_id))
    w.turn_id = std::string(*t);
  else
    w.turn_id.reset();
  w.since_ms = now;
  w.last_event_at_ms = now;
  // A time-out of 0 is raised to 1 ms. The row counts a deadline equal to now as passed, so
  // without this the work would show as timed out in the very millisecond it began.
  std::uint64_t span = std::max<std::uint64_t>(timeout_ms, 1);
  // The sum saturates at the largest value instead of wrapping to a small one, which would be a
  // deadline long past. Normally it is plain addition: now = 1000 and timeout_ms = 500 give 1500.
  w.timeout_at_ms =
      now > std::numeric_limits<std::uint64_t>::max() - span ? std::numeric_limits<std::uint64_t>::max() : now + span;
  w.timed_out = false;
  evict_candidate = false;
  // New work protects the runtime just as a lease does, under the same exception for a waiting
  // user release.
  if (eviction_reason != kManualReleaseWaiting) eviction_reason.reset();
}

// The work times are cleared here directly, so no refresh_active_work_protection() call is needed
// afterwards. Process facts such as pid, error and last_exit stay.
void RuntimeEntry::drop_work() {
  turn_leases.clear();
  stream_leases.clear();
  clear_active_work_times();
  clear_foreground_work();
  evict_candidate = false;
  // Unlike the calls that add work, this drops even the waiting-release reason: with no work left
  // there is nothing for it to wait on.
  eviction_reason.reset();
}

// Tries foreground work first, then leases. The two differ in strictness: foreground work is
// compared by thread and turn, while a lease is found by its turn id alone, whatever thread was
// asked for.
bool RuntimeEntry::matches_reconciliation_query(std::string_view thread_id,
                                                std::optional<std::string_view> turn_id) const {
  auto asked_thread = unicode::trim(thread_id);
  auto asked_turn = trimmed_non_empty(turn_id);
  const auto& w = foreground_work;
  // A blank queried thread acts as a wildcard here, so a query with neither thread nor turn
  // matches any runtime whose foreground work names a thread.
  if (w.thread_id && (asked_thread.empty() || asked_thread == *w.thread_id)) {
    // A turn unknown on either side counts as a match. Only two known, different turns fail, and
    // then the leases still get a chance: with foreground turn "a" and queried turn "b", the
    // answer is true if "turn:b" is leased.
    if (!w.turn_id || !asked_turn || *asked_turn == *w.turn_id) return true;
  } else if (!turn_id) {
    return false;
  }
  // The lease keys are built from a turn id, so without one there is nothing to look up.
  if (!asked_turn) return false;
  std::string id(*asked_turn);
  // Lease keys carry their kind as a prefix, so turn "42" is held as "turn:42" or "stream:42".
  // Code that adds leases must use the same spelling for them to be found here.
  return turn_leases.contains("turn:" + id) || stream_leases.contains("stream:" + id);
}

// Only the front is examined, so the queue must be in ascending order; an older time appended
// behind a newer one would outlive its window until the newer one leaves.
void record_recent_event(std::deque<std::uint64_t>& times, std::uint64_t now) {
  // Uses the same inclusive bound as recent_count(), so pruning never removes a time that would
  // still be counted at this now. At now = 100000 the time 69999 goes and 70000 stays.
  std::uint64_t cutoff = now > kRecentWindowMs ? now - kRecentWindowMs : 0;
  while (!times.empty() && times.front() < cutoff) times.pop_front();
  // Appended after pruning, so the queue is never empty on return.
  times.push_back(now);
}

// The conditions overlap, so the order of the tests is the rule: the first that holds wins.
// Suspected zombies and errors hide all else, which means an entry that has failed while stopping
// reads Failed, not Stopping.
RuntimeState runtime_state_of(const RuntimeEntry& e) {
  if (e.zombie_suspected) return RuntimeState::ZombieSuspected;
  if (e.error) return RuntimeState::Failed;
  if (e.stopping) return RuntimeState::Stopping;
  // A stream lease is tested before a turn lease, so a runtime holding both shows as Streaming.
  if (!e.stream_leases.empty()) return RuntimeState::Streaming;
  // Pending foreground work ranks above a turn lease: a turn already leased but still waiting on
  // the start reads StartupPending, and becomes Acquired once the foreground record is cleared. An
  // absent state compares unequal to both values.
  if (e.foreground_work.state == RuntimeForegroundWorkState::StartupPending) return RuntimeState::StartupPending;
  if (e.foreground_work.state == RuntimeForegroundWorkState::ResumePending) return RuntimeState::ResumePending;
  if (!e.turn_leases.empty()) return RuntimeState::Acquired;
  // Reached only without leases or pending work, so a stale eviction mark cannot make a busy
  // runtime look Evictable.
  if (e.evict_candidate) return RuntimeState::Evictable;
  if (e.starting) return RuntimeState::Starting;
  // The fallback covers an entry with no flags at all, including one that has no process.
  return RuntimeState::GracefulIdle;
}

// Works out three things in turn: the lifecycle from the entry, the reason from exit, probe and
// guard facts, and the advice from the lifecycle. `state` serves only as a last resort for the
// reason and must come from runtime_state_of() on the same entry, or the parts may contradict each
// other.
LifecycleProjection lifecycle_projection(const RuntimeEntry& e, RuntimeState state) {
  using L = RuntimeLifecycleState;
  LifecycleProjection p;
  // This order is not that of runtime_state_of(). Stopping comes before an error here, so an entry
  // with both has state Failed but lifecycle Stopping. Likewise a recorded exit reason outranks a
  // live pid, and the entry stays Ended until clear_exit_facts() is called or an earlier branch
  // applies.
  if (e.has_stopping_predecessor)
    p.lifecycle_state = L::Replacing;
  else if (e.stopping)
    p.lifecycle_state = L::Stopping;
  else if (e.recovery.startup_state == RuntimeStartupState::Quarantined)
    p.lifecycle_state = L::Quarantined;
  else if (e.last_exit.reason_code || e.error)
    p.lifecycle_state = L::Ended;
  else if (e.recovery.startup_state == RuntimeStartupState::Cooldown)
    p.lifecycle_state = L::Recovering;
  else if (e.starting)
    p.lifecycle_state = L::Acquiring;
  else if (e.active || e.foreground_work.state || e.has_leases() || e.pid)
    p.lifecycle_state = L::Active;
  else
    p.lifecycle_state = L::Idle;

  // The reason is picked independently of the lifecycle, so an Active runtime can still carry
  // "probe-failed" from an earlier probe. The most specific fact wins: recorded exit, then probe
  // failure, then guard, then the bare state.
  const auto& guard = e.recovery.last_guard_state;
  if (e.last_exit.reason_code) {
    p.reason_code = e.last_exit.reason_code;
  } else if (e.recovery.last_probe_failure) {
    // The probe failure is free text, hence the lower-casing and the search for both spellings.
    // "Manual Shutdown by user" gives "manual-shutdown", even when the guard says
    // "pre-probe-rejected".
    auto lowered = core::ascii_lower(*e.recovery.last_probe_failure);
    if (lowered.find("manual-shutdown") != std::string::npos || lowered.find("manual shutdown") != std::string::npos)
      p.reason_code = "manual-shutdown";
    else if (guard == "pre-probe-rejected")
      p.reason_code = "stale-thread-binding";
    else
      p.reason_code = "probe-failed";
  } else if (guard == "pre-probe-rejected" || guard == "replacement-waiter") {
    // These two guard values double as reason codes and are passed through unchanged; other guard
    // values, or none, fall on to the state.
    p.reason_code = guard;
  } else if (state == RuntimeState::Failed) {
    p.reason_code = "unknown-runtime-loss";
  } else if (state == RuntimeState::Stopping) {
    p.reason_code = "stopping-runtime-race";
  }
  // Copied whichever reason was chosen, so a source may appear without a reason code.
  p.recovery_source = e.recovery.last_recovery_source;
  // Advice depends on the lifecycle alone. There is no default case, so a compiler that checks
  // switches over enums can point here when a state is added.
  switch (p.lifecycle_state) {
    case L::Acquiring:
    case L::Replacing:
    case L::Stopping:
      p.user_action = "wait";
      break;
    case L::Recovering:
      // The one state that asks the user to wait and is retryable as well, since a cooldown leaves
      // room for another attempt.
      p.user_action = "wait";
      p.retryable = true;
      break;
    case L::Quarantined:
      p.user_action = "reconnect";
      p.retryable = true;
      break;
    case L::Ended:
      p.user_action = "retry";
      p.retryable = true;
      break;
    // Nothing for the user to do: user_action stays absent and retryable false.
    case L::Idle:
    case L::Active:
      break;
  }
  return p;
}

// Narrower than the snapshot test: an entry held only by leases, or merely starting, is shown but
// not kept in the ledger. With a pid, an error or pending foreground work it passes both.
bool entry_belongs_in_ledger(const RuntimeEntry& e) {
  return e.pid.has_value() || e.error.has_value() || e.foreground_work.state.has_value();
}

// Neither the stopping flag nor exit facts are enough by themselves: an entry with only those
// gives no row.
bool entry_belongs_in_snapshot(const RuntimeEntry& e) {
  return e.active || e.pid || e.error || e.has_leases() || e.foreground_work.state || e.evict_candidate || e.starting;
}

// Reads the entry without changing it. What depends on time, namely the time-out flag and the
// recent counts, is worked out for this `now` and is not written back, so two rows of an unchanged
// entry can differ.
RuntimePoolRow runtime_pool_row_from_entry(const RuntimeEntry& e, std::uint64_t now,
                                           std::optional<RuntimeProcessDiagnostics> fresh) {
  RuntimePoolRow r;
  r.identity = e.identity;
  // Must come before the lifecycle, which takes the state as input.
  r.state = runtime_state_of(e);
  auto lifecycle = lifecycle_projection(e, r.state);
  r.lifecycle_state = lifecycle.lifecycle_state;
  r.pid = e.pid;
  // Joins pid and start time so that a reused pid yields a different value: pid 42 started at 1000
  // gives "pid:42:startedAt:1000". A known start without a pid gives "pid:unknown:startedAt:1000";
  // without a start time the field stays absent.
  if (e.started_at_ms) {
    r.runtime_generation = "pid:" + (e.pid ? std::to_string(*e.pid) : std::string("unknown")) +
                           ":startedAt:" + std::to_string(*e.started_at_ms);
  }
  r.wrapper_kind = e.wrapper_kind;
  r.resolved_bin = e.resolved_bin;
  r.started_at_ms = e.started_at_ms;
  r.last_used_at_ms = e.last_used_at_ms;
  r.pinned = e.pinned;
  r.turn_lease_count = count_u32(e.turn_leases.size());
  r.stream_lease_count = count_u32(e.stream_leases.size());
  // Turn leases first, then stream leases, each group in the sorted order of its set, so the same
  // leases always give the same list.
  r.lease_sources.assign(e.turn_leases.begin(), e.turn_leases.end());
  r.lease_sources.insert(r.lease_sources.end(), e.stream_leases.begin(), e.stream_leases.end());
  r.active_work_protected = e.has_active_work();
  r.active_work_reason = e.active_work_reason();
  const auto& work = e.foreground_work;
  // Lease times take precedence. Each of the two times falls back on its own to the foreground
  // record, which covers work that is pending before any lease exists.
  r.active_work_since_ms = e.active_work_since_ms ? e.active_work_since_ms : work.since_ms;
  r.active_work_last_renewed_at_ms =
      e.active_work_last_renewed_at_ms ? e.active_work_last_renewed_at_ms : work.last_event_at_ms;
  r.foreground_work = work;
  // The stored flag is kept if already set; otherwise the deadline decides, inclusively:
  // timeout_at_ms = 1500 is timed out at now = 1500. Only the row's copy is changed.
  r.foreground_work.timed_out = work.timed_out || (work.timeout_at_ms && now >= *work.timeout_at_ms);
  r.evict_candidate = e.evict_candidate;
  r.eviction_reason = e.eviction_reason;
  r.error = e.error;
  r.last_exit = e.last_exit;
  // A given record replaces the stored one whole, even if all its counts are 0; the two are not
  // merged.
  r.process_diagnostics = fresh ? std::move(fresh) : e.process_diagnostics;
  r.recovery = e.recovery;
  // The strings are moved out of the local projection, which is not read for them again.
  r.reason_code = std::move(lifecycle.reason_code);
  r.recovery_source = std::move(lifecycle.recovery_source);
  r.retryable = lifecycle.retryable;
  r.user_action = std::move(lifecycle.user_action);
  r.has_stopping_predecessor = e.has_stopping_predecessor;
  // Counts inside the window rather than taking the queue's size, because a queue is pruned only
  // when a new event arrives. A spawn from a minute ago may still be stored but adds nothing here.
  r.recent_spawn_count = recent_count(e.recent_spawn_times_ms, now);
  r.recent_replace_count = recent_count(e.recent_replace_times_ms, now);
  r.recent_force_kill_count = recent_count(e.recent_force_kill_times_ms, now);
  r.process_start_ticks = e.process_start_ticks;
  r.run_marker = e.run_marker;
  return r;
}

// Each bool adds 0 or 1. Only four of the states have a counter, so those need not add up to the
// total: one Streaming and one Failed row give total 2, streaming 1 and the other three state
// counters 0.
RuntimePoolSummary runtime_pool_summary_from_rows(const std::vector<RuntimePoolRow>& rows) {
  RuntimePoolSummary s;
  for (const auto& r : rows) {
    ++s.total_runtimes;
    s.acquired_runtimes += r.state == RuntimeState::Acquired;
    s.streaming_runtimes += r.state == RuntimeState::Streaming;
    s.graceful_idle_runtimes += r.state == RuntimeState::GracefulIdle;
    s.evictable_runtimes += r.state == RuntimeState::Evictable;
    // Protected and pinned overlap with the state counters and with each other.
    s.active_work_protected_runtimes += r.active_work_protected;
    s.pinned_runtimes += r.pinned;
    // An exact comparison that relies on the engine name being normalised; a row with another name
    // counts only towards the total.
    s.codex_runtimes += r.identity.engine == "codex";
    s.claude_runtimes += r.identity.engine == "claude";
  }
  return s;
}

// Stricter than the entry's method of the same name: a blank thread never matches, since a past
// end should not answer for a thread nobody named.
bool RecentRuntimeEndContext::matches_reconciliation_query(std::string_view thread_id,
                                                           std::optional<std::string_view> turn_id) const {
  std::string thread(unicode::trim(thread_id));
  if (thread.empty()) return false;
  // A blank turn is treated as not asked for, and the thread alone then decides.
  if (auto turn = trimmed_non_empty(turn_id)) {
    std::string t(*turn);
    // A recorded pair settles it at once. Failing that, thread and turn may match separately: with
    // the pairs (A,1) and (B,2) and all four ids in their own sets, a query for A and 2 is also
    // true.
    if (thread_turns.contains({thread, t})) return true;
    return thread_ids.contains(thread) && turn_ids.contains(t);
  }
  return thread_ids.contains(thread);
}

}  // namespace tolvex::runtime

namespace tolvex::types {
using namespace tolvex::runtime;

// As in each schema() below, the function-local static is built once, on first use, with
// initialisation that is safe across threads, and the returned reference stays valid for the rest
// of the program. Only the root command is left without Required.
const RecordSchema& RecordTraits<RuntimeProcessDiagnostics>::schema() {
  using R = RuntimeProcessDiagnostics;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimeProcessDiagnostics", {
                                       field<&R::root_processes>("rootProcesses", Presence::Required),
                                       field<&R::total_processes>("totalProcesses", Presence::Required),
                                       field<&R::node_processes>("nodeProcesses", Presence::Required),
                                       field<&R::root_command>("rootCommand"),
                                       field<&R::managed_runtime_processes>("managedRuntimeProcesses", Presence::Required),
                                       field<&R::resume_helper_processes>("resumeHelperProcesses", Presence::Required),
                                       field<&R::orphan_residue_processes>("orphanResidueProcesses", Presence::Required),
                                   });
  return schema;
}

// These keys are merged into the pool row, so they must not clash with the row's own.
const RecordSchema& RecordTraits<RuntimeIdentity>::schema() {
  using R = RuntimeIdentity;
  constexpr auto Req = Presence::Required;
  static const RecordSchema schema =
      make_record_schema<R>("RuntimeIdentity", {
                                                   field<&R::workspace_id>("workspaceId", Req),
                                                   field<&R::workspace_name>("workspaceName", Req),
                                                   field<&R::workspace_path>("workspacePath", Req),
                                                   field<&R::engine>("engine", Req),
                                               });
  return schema;
}

// The long prefix on each key is needed because the record is written flat into the row: a bare
// "state" would collide with the row's "state".
const RecordSchema& RecordTraits<ForegroundWork>::schema() {
  using R = ForegroundWork;
  static const RecordSchema schema =
      make_record_schema<R>("ForegroundWork", {
                                                  field<&R::state>("foregroundWorkState"),
                                                  field<&R::source>("foregroundWorkSource"),
                                                  field<&R::thread_id>("foregroundWorkThreadId"),
                                                  field<&R::turn_id>("foregroundWorkTurnId"),
                                                  field<&R::since_ms>("foregroundWorkSinceMs"),
                                                  field<&R::timeout_at_ms>("foregroundWorkTimeoutAtMs"),
                                                  field<&R::last_event_at_ms>("foregroundWorkLastEventAtMs"),
                                                  field<&R::timed_out>("foregroundWorkTimedOut"),
                                              });
  return schema;
}

// Prefixed for the same reason: "lastExitReasonCode" is the recorded exit, while the row's
// "reasonCode" is the derived one.
const RecordSchema& RecordTraits<RuntimeLastExit>::schema() {
  using R = RuntimeLastExit;
  static const RecordSchema schema =
      make_record_schema<R>("RuntimeLastExit", {
                                                   field<&R::reason_code>("lastExitReasonCode"),
                                                   field<&R::message>("lastExitMessage"),
                                                   field<&R::at_ms>("lastExitAtMs"),
                                                   field<&R::code>("lastExitCode"),
                                                   field<&R::signal>("lastExitSignal"),
                                                   field<&R::pending_request_count>("lastExitPendingRequestCount"),
                                               });
  return schema;
}

// Also flattened into the row, where "lastRecoverySource" stands beside the row's
// "recoverySource", which lifecycle_projection() copies from it.
const RecordSchema& RecordTraits<RuntimeRecovery>::schema() {
  using R = RuntimeRecovery;
  static const RecordSchema schema =
      make_record_schema<R>("RuntimeRecovery", {
                                                   field<&R::startup_state>("startupState"),
                                                   field<&R::last_recovery_source>("lastRecoverySource"),
                                                   field<&R::last_guard_state>("lastGuardState"),
                                                   field<&R::last_replace_reason>("lastReplaceReason"),
                                                   field<&R::last_probe_failure>("lastProbeFailure"),
                                                   field<&R::last_probe_failure_source>("lastProbeFailureSource"),
                                               });
  return schema;
}

// The strings are the stored and displayed names, independent of the C++ members. Renaming a
// member leaves them alone, but changing a key breaks the match with rows already written to a
// ledger.
const RecordSchema& RecordTraits<RuntimePoolRow>::schema() {
  using R = RuntimePoolRow;
  constexpr auto Req = Presence::Required;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolRow", {
                            flat<&R::identity>(),
                            field<&R::state>("state", Req),
                            field<&R::lifecycle_state>("lifecycleState"),
                            field<&R::pid>("pid"),
                            field<&R::runtime_generation>("runtimeGeneration"),
                            field<&R::wrapper_kind>("wrapperKind"),
                            field<&R::resolved_bin>("resolvedBin"),
                            field<&R::started_at_ms>("startedAtMs"),
                            field<&R::last_used_at_ms>("lastUsedAtMs", Req),
                            field<&R::pinned>("pinned", Req),
                            field<&R::turn_lease_count>("turnLeaseCount", Req),
                            field<&R::stream_lease_count>("streamLeaseCount", Req),
                            field<&R::lease_sources>("leaseSources", Req),
                            field<&R::active_work_protected>("activeWorkProtected"),
                            field<&R::active_work_reason>("activeWorkReason"),
                            field<&R::active_work_since_ms>("activeWorkSinceMs"),
                            field<&R::active_work_last_renewed_at_ms>("activeWorkLastRenewedAtMs"),
                            flat<&R::foreground_work>(),
                            field<&R::evict_candidate>("evictCandidate", Req),
                            field<&R::eviction_reason>("evictionReason"),
                            field<&R::error>("error"),
                            flat<&R::last_exit>(),
                            field<&R::process_diagnostics>("processDiagnostics"),
                            flat<&R::recovery>(),
                            field<&R::reason_code>("reasonCode"),
                            field<&R::recovery_source>("recoverySource"),
                            field<&R::retryable>("retryable"),
                            field<&R::user_action>("userAction"),
                            field<&R::has_stopping_predecessor>("hasStoppingPredecessor"),
                            field<&R::recent_spawn_count>("recentSpawnCount"),
                            field<&R::recent_replace_count>("recentReplaceCount"),
                            field<&R::recent_force_kill_count>("recentForceKillCount"),
                            field<&R::process_start_ticks>("processStartTicks", Presence::Default, Emit::SkipNone),
                            field<&R::run_marker>("runMarker", Presence::Default, Emit::SkipNone),
                        });
  return schema;
}

// The counters down to startupOrphanResidueProcesses are Required; the fields after them are not.
const RecordSchema& RecordTraits<RuntimePoolDiagnostics>::schema() {
  using R = RuntimePoolDiagnostics;
  constexpr auto Req = Presence::Required;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolDiagnostics",
      {
          field<&R::orphan_entries_found>("orphanEntriesFound", Req),
          field<&R::orphan_entries_cleaned>("orphanEntriesCleaned", Req),
          field<&R::orphan_entries_failed>("orphanEntriesFailed", Req),
          field<&R::force_kill_count>("forceKillCount", Req),
          field<&R::lease_blocked_eviction_count>("leaseBlockedEvictionCount", Req),
          field<&R::coordinator_abort_count>("coordinatorAbortCount", Req),
          field<&R::startup_managed_node_processes>("startupManagedNodeProcesses", Req),
          field<&R::startup_resume_helper_node_processes>("startupResumeHelperNodeProcesses", Req),
          field<&R::startup_orphan_residue_processes>("startupOrphanResidueProcesses", Req),
          field<&R::last_orphan_sweep_at_ms>("lastOrphanSweepAtMs"),
          field<&R::last_shutdown_at_ms>("lastShutdownAtMs"),
          field<&R::runtime_end_diagnostics_recorded>("runtimeEndDiagnosticsRecorded"),
          field<&R::last_runtime_end_reason_code>("lastRuntimeEndReasonCode"),
          field<&R::last_runtime_end_message>("lastRuntimeEndMessage"),
          field<&R::last_runtime_end_at_ms>("lastRuntimeEndAtMs"),
          field<&R::last_runtime_end_workspace_id>("lastRuntimeEndWorkspaceId"),
          field<&R::last_runtime_end_engine>("lastRuntimeEndEngine"),
          field<&R::claude_ask_user_question_resume_attempt_count>("claudeAskUserQuestionResumeAttemptCount"),
          field<&R::claude_ask_user_question_resume_success_count>("claudeAskUserQuestionResumeSuccessCount"),
          field<&R::claude_ask_user_question_resume_failure_count>("claudeAskUserQuestionResumeFailureCount"),
          field<&R::last_claude_ask_user_question_resume_at_ms>("lastClaudeAskUserQuestionResumeAtMs"),
          field<&R::last_claude_ask_user_question_resume_workspace_id>("lastClaudeAskUserQuestionResumeWorkspaceId"),
          field<&R::last_claude_ask_user_question_resume_thread_id>("lastClaudeAskUserQuestionResumeThreadId"),
          field<&R::last_claude_ask_user_question_resume_turn_id>("lastClaudeAskUserQuestionResumeTurnId"),
          field<&R::last_claude_ask_user_question_resume_request_id>("lastClaudeAskUserQuestionResumeRequestId"),
          field<&R::last_claude_ask_user_question_resume_status>("lastClaudeAskUserQuestionResumeStatus"),
          field<&R::last_claude_ask_user_question_resume_error>("lastClaudeAskUserQuestionResumeError"),
      });
  return schema;
}

// Only the engine name is Required; the counts start at 0 in the struct.
const RecordSchema& RecordTraits<RuntimeEngineObservability>::schema() {
  using R = RuntimeEngineObservability;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimeEngineObservability", {
                                        field<&R::engine>("engine", Presence::Required),
                                        field<&R::session_count>("sessionCount"),
                                        field<&R::tracked_root_processes>("trackedRootProcesses"),
                                        field<&R::tracked_total_processes>("trackedTotalProcesses"),
                                        field<&R::tracked_node_processes>("trackedNodeProcesses"),
                                        field<&R::host_managed_root_processes>("hostManagedRootProcesses"),
                                        field<&R::host_unmanaged_root_processes>("hostUnmanagedRootProcesses"),
                                        field<&R::external_root_processes>("externalRootProcesses"),
                                        field<&R::host_unmanaged_total_processes>("hostUnmanagedTotalProcesses"),
                                        field<&R::external_total_processes>("externalTotalProcesses"),
                                    });
  return schema;
}

const RecordSchema& RecordTraits<RuntimePoolBudgetSnapshot>::schema() {
  using R = RuntimePoolBudgetSnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolBudgetSnapshot", {
                                       field<&R::max_hot_codex>("maxHotCodex"),
                                       field<&R::max_warm_codex>("maxWarmCodex"),
                                       field<&R::warm_ttl_seconds>("warmTtlSeconds"),
                                       field<&R::restore_threads_only_on_launch>("restoreThreadsOnlyOnLaunch"),
                                       field<&R::force_cleanup_on_exit>("forceCleanupOnExit"),
                                       field<&R::orphan_sweep_on_launch>("orphanSweepOnLaunch"),
                                   });
  return schema;
}

// Built from rows by runtime_pool_summary_from_rows(), so a new counter needs a member, a line in
// that function and a key here.
const RecordSchema& RecordTraits<RuntimePoolSummary>::schema() {
  using R = RuntimePoolSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolSummary", {
                                field<&R::total_runtimes>("totalRuntimes"),
                                field<&R::acquired_runtimes>("acquiredRuntimes"),
                                field<&R::streaming_runtimes>("streamingRuntimes"),
                                field<&R::graceful_idle_runtimes>("gracefulIdleRuntimes"),
                                field<&R::evictable_runtimes>("evictableRuntimes"),
                                field<&R::active_work_protected_runtimes>("activeWorkProtectedRuntimes"),
                                field<&R::pinned_runtimes>("pinnedRuntimes"),
                                field<&R::codex_runtimes>("codexRuntimes"),
                                field<&R::claude_runtimes>("claudeRuntimes"),
                            });
  return schema;
}

const RecordSchema& RecordTraits<RuntimePoolSnapshot>::schema() {
  using R = RuntimePoolSnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolSnapshot", {
                                 field<&R::rows>("rows"),
                                 field<&R::summary>("summary"),
                                 field<&R::budgets>("budgets"),
                                 field<&R::diagnostics>("diagnostics"),
                                 field<&R::engine_observability>("engineObservability"),
                             });
  return schema;
}

// Both parts are Required, unlike in the snapshot, whose fields carry no such mark.
const RecordSchema& RecordTraits<PersistedRuntimeLedger>::schema() {
  using R = PersistedRuntimeLedger;
  static const RecordSchema schema =
      make_record_schema<R>("PersistedRuntimeLedger", {
                                                          field<&R::rows>("rows", Presence::Required),
                                                          field<&R::diagnostics>("diagnostics", Presence::Required),
                                                      });
  return schema;
}

// The optional ids and the observation time carry no Required mark, while the status, its source
// and the reason do.
const RecordSchema& RecordTraits<TurnReconciliationStatusResponse>::schema() {
  using R = TurnReconciliationStatusResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "TurnReconciliationStatusResponse", {
                                              field<&R::workspace_id>("workspaceId", Presence::Required),
                                              field<&R::engine>("engine", Presence::Required),
                                              field<&R::thread_id>("threadId", Presence::Required),
                                              field<&R::turn_id>("turnId"),
                                              field<&R::runtime_session_id>("runtimeSessionId"),
                                              field<&R::runtime_lease_id>("runtimeLeaseId"),
                                              field<&R::status>("status", Presence::Required),
                                              field<&R::status_source>("statusSource", Presence::Required),
                                              field<&R::observed_at_ms>("observedAtMs"),
                                              field<&R::bounded_reason>("boundedReason", Presence::Required),
                                          });
  return schema;
}

}  // namespace tolvex::types
