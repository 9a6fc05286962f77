/*
 * Keeps the in-memory record of engine runtimes, one entry per engine and workspace, and mirrors
 * it to a ledger on disk. A lifecycle report or a command changes its entry under the entries lock
 * and then asks the ledger writer for a write; the text is built from the live state when the
 * writer calls back. The reconcile pass reads the same entries and returns eviction orders, but
 * ends no process itself. Counters, pins and the contexts of ended runtimes sit in guarded holders
 * of their own, and process listings are taken outside the locks. The startup sweep replaces the
 * counters with those of the previous ledger, so it belongs before other reports are counted.
 */
#include "runtime/runtime_manager.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <unistd.h>

#include "backend/app_server/session.h"
#include "core/log.h"
#include "core/process.h"
#include "core/unicode.h"
#include "runtime/identity.h"
#include "runtime/process_diagnostics.h"
#include "runtime/runtime_manager_entries.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::runtime {
namespace fs = std::filesystem;
using identity::normalize_engine;
using identity::runtime_key;
using pool_ids::trimmed_id;

namespace {

// Stays at the largest value instead of wrapping: 4294967295 remains 4294967295, so a long-lived
// counter never falls back to 0.
std::uint32_t inc_sat(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

std::optional<std::uint32_t> live_child_pid(backend::app_server::WorkspaceSession& session) {
  return session.with_child([&](std::unique_ptr<process::Child>& child) -> std::optional<std::uint32_t> {
    // An exited child gives no pid. The system may hand that number to another process, and the
    // pool would then track a stranger.
    if (!child || child->exited()) return std::nullopt;
    return session.process_id();
  });
}

// Who a runtime's process is, for the sweep of a later start.
void record_identity(RuntimeEntry& e, const std::optional<process::ProcessIdentity>& identity) {
  // Both facts are dropped before the new ones are set, so a process never inherits the marker of
  // the one before it. Passing no identity is how a caller clears them.
  e.process_start_ticks.reset();
  e.run_marker.reset();
  if (!identity) return;
  e.process_start_ticks = identity->start_ticks;
  // An empty marker is stored as unset; recorded_identity turns unset back into empty text, so the
  // value survives the trip through the ledger.
  if (!identity->run_marker.empty()) e.run_marker = identity->run_marker;
}

// The startup sweep skips rows without a pid before it calls this, so the fallback to 0 does not
// reach it. That matters because POSIX kill reads pid 0 as the caller's own process group.
process::ProcessIdentity recorded_identity(const RuntimePoolRow& row) {
  return {.pid = static_cast<pid_t>(row.pid.value_or(0)),
          .start_ticks = row.process_start_ticks.value_or(0),
          .run_marker = row.run_marker.value_or("")};
}

}  // namespace

RuntimeManager::RuntimeManager(const fs::path& data_dir, std::string_view ledger_file_name, const core::Clock& clock)
    : clock_(clock), ledger_path_(data_dir / std::string(ledger_file_name)) {
  // The writer is made last because its callback captures this and reads the entries, the counters
  // and the clock. The manager must therefore stay at one address while the writer exists.
  writer_ = std::make_unique<ledger::LedgerWriter>(ledger_path_, [this] { return build_ledger_text(); });
}

// The writer goes first, while the entries and counters its callback reads are still alive.
// Leaving it to member destruction would make this depend on the order of declaration.
RuntimeManager::~RuntimeManager() { writer_.reset(); }

std::uint64_t RuntimeManager::now() const { return now_millis(clock_); }

// ---- Entries -----------------------------------------------------------------

RuntimeEntry& RuntimeManager::upsert_entry(Entries& entries, const types::WorkspaceEntry& workspace,
                                           std::string_view engine, const std::set<std::string>& pinned,
                                           std::uint64_t now) {
  // Works on the map it is given, so the caller must hold the entries lock. The pins come in as a
  // copy, which avoids taking a second lock inside the first.
  auto key = runtime_key(engine, workspace.id);
  auto [it, created] = entries.try_emplace(key);
  RuntimeEntry& e = it->second;
  // Only a new entry is put in the starting state. An entry that already exists keeps its flags
  // and startup state, and the caller sets what its report changes.
  if (created) {
    e.identity.workspace_id = workspace.id;
    e.starting = true;
    e.recovery.startup_state = RuntimeStartupState::Starting;
  }
  // This can set a pin but not remove one; pin_runtime does that. A pin given before the runtime
  // had an entry takes effect here.
  if (pinned.contains(key)) e.pinned = true;
  e.identity.workspace_name = workspace.name;
  e.identity.workspace_path = workspace.path;
  e.identity.engine = normalize_engine(engine);
  // An upsert counts as use, so it restarts the idle time that reconcile_pool compares with the
  // time-to-live.
  e.last_used_at_ms = now;
  return e;
}

void RuntimeManager::record_starting(const types::WorkspaceEntry& workspace, std::string_view engine,
                                     std::string_view source) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.starting = true;
    e.stopping = false;
    e.error.reset();
    // An eviction mark belongs to the run before. Left in place, it would show the new start as
    // about to be evicted until the next pass.
    e.evict_candidate = false;
    e.eviction_reason.reset();
    e.clear_active_work_times();
    e.clear_foreground_work();
    e.clear_exit_facts();
    e.process_diagnostics.reset();
    e.recovery.last_replace_reason.reset();
    e.recovery.last_probe_failure.reset();
    e.recovery.last_probe_failure_source.reset();
    e.has_stopping_predecessor = false;
    e.recovery.startup_state = RuntimeStartupState::Starting;
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = "leader";
    // The spawn is noted when the start begins, not when it succeeds, so a start that ends in
    // record_failure is in the list too.
    record_recent_event(e.recent_spawn_times_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::record_failure(const types::WorkspaceEntry& workspace, std::string_view engine,
                                    std::string_view error, std::string_view source) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t) {
    // Either the stored error or the cleared active flag is enough to keep a failed runtime out of
    // the candidates in reconcile_pool, so it takes no budget and gets no eviction order.
    e.error = std::string(error);
    e.active = e.starting = e.stopping = false;
    e.drop_work();
    e.recovery.startup_state = RuntimeStartupState::Cooldown;
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = "failed";
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
}

void RuntimeManager::record_removed(std::string_view workspace_id, std::string_view engine) {
  auto key = runtime_key(engine, workspace_id);
  // The pin and the last end context are kept elsewhere and survive the removal: a later entry for
  // the same key is pinned again, and a status query can still learn that a turn ended with this
  // runtime. Removing a key that is not there changes nothing.
  entries_.with([&](Entries& entries) { entries.erase(key); });
  persist_ledger();
}

void RuntimeManager::record_stopping(std::string_view workspace_id, std::string_view engine) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.starting = false;
    // While this flag is set, reconcile_pool passes the entry over, so a runtime already on its
    // way out is not ordered out again.
    e.stopping = true;
    e.drop_work();
    e.recovery.startup_state.reset();
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
}

void RuntimeManager::record_ready_fields(backend::app_server::WorkspaceSession& session, std::string_view source,
                                         bool replacement) {
  auto pid = live_child_pid(session);
  auto identity = session.with_child([](std::unique_ptr<process::Child>& child) {
    return child ? std::optional(child->identity()) : std::nullopt;
  });
  // The process listing runs before any lock is taken.
  std::optional<RuntimeProcessDiagnostics> diagnostics;
  if (pid) diagnostics = process_diagnostics::snapshot_process_diagnostics(*pid);
  upsert(session.pool_entry(), "codex", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.pid = pid;
    // The pid and the identity come from two separate looks at the child. If it had already exited
    // at the first look there is no pid, and the identity is dropped as well, so start ticks are
    // not stored without the process they belong to.
    record_identity(e, pid ? identity : std::nullopt);
    e.wrapper_kind = session.wrapper_kind();
    e.resolved_bin = session.resolved_bin();
    e.started_at_ms = session.started_at_ms();
    e.active = true;
    e.starting = e.stopping = e.zombie_suspected = false;
    e.evict_candidate = false;
    e.error.reset();
    e.eviction_reason.reset();
    e.clear_exit_facts();
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
    e.process_diagnostics = diagnostics;
    e.recovery.startup_state = RuntimeStartupState::Ready;
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_probe_failure.reset();
    e.recovery.last_probe_failure_source.reset();
    if (replacement) {
      e.recovery.last_guard_state = "replacement-ready";
      e.recovery.last_replace_reason = std::string(source);
      // From here the entry describes the new process, and this flag alone says that the old one
      // is still being stopped. note_replacement_settled clears it once that is over.
      e.has_stopping_predecessor = true;
      record_recent_event(e.recent_replace_times_ms, now_ms);
    } else {
      e.recovery.last_guard_state = "ready";
      e.has_stopping_predecessor = false;
    }
  });
  persist_ledger();
}

void RuntimeManager::record_ready(backend::app_server::WorkspaceSession& session, std::string_view source) {
  record_ready_fields(session, source, false);
}

// A late report about the old process still arrives under the same key.
// record_runtime_ended_for_session tells it apart by the pid and start time stored here.
void RuntimeManager::note_replacement_started(backend::app_server::WorkspaceSession& session, std::string_view source) {
  record_ready_fields(session, source, true);
}

void RuntimeManager::note_replacement_settled(std::string_view workspace_id) {
  existing("codex", workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.has_stopping_predecessor = false;
    e.recovery.last_recovery_source = "replacement-stop";
    e.recovery.last_guard_state = "replacement-settled";
  });
  persist_ledger();
}

void RuntimeManager::note_force_kill() {
  diagnostics_.with([](RuntimePoolDiagnostics& d) { d.force_kill_count = inc_sat(d.force_kill_count); });
  persist_ledger();
}

void RuntimeManager::note_force_kill_for_runtime(std::string_view workspace_id, std::string_view engine) {
  // The pool-wide count comes first and does not depend on the runtime having an entry; the event
  // below goes into the runtime's own recent history.
  note_force_kill();
  existing(engine, workspace_id,
           [&](RuntimeEntry& e, std::uint64_t now_ms) { record_recent_event(e.recent_force_kill_times_ms, now_ms); });
  persist_ledger();
}

void RuntimeManager::note_guard_event(std::string_view workspace_id, std::string_view engine, std::string_view source,
                                      std::string_view guard_state) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = std::string(guard_state);
  });
  persist_ledger();
}

void RuntimeManager::note_probe_failure(std::string_view workspace_id, std::string_view engine,
                                        std::string_view failure, std::string_view source) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_probe_failure = std::string(failure);
    e.recovery.last_probe_failure_source = std::string(source);
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = "probe-failed";
    auto& startup = e.recovery.startup_state;
    // Only a ready runtime becomes suspect. One that is starting, cooling down or without a
    // startup state keeps what it has, since that says more than a failed probe does.
    if (startup == RuntimeStartupState::Ready) startup = RuntimeStartupState::SuspectStale;
  });
  persist_ledger();
}

void RuntimeManager::note_pre_probe_rejected(std::string_view workspace_id, std::string_view engine,
                                             std::string_view reason, std::string_view source) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_probe_failure = std::string(reason);
    e.recovery.last_probe_failure_source = std::string(source);
    e.recovery.last_recovery_source = std::string(source);
    // Apart from this guard state the entry changes just as in note_probe_failure, so this text is
    // what tells a rejection before the probe from a probe that failed.
    e.recovery.last_guard_state = "pre-probe-rejected";
    auto& startup = e.recovery.startup_state;
    if (startup == RuntimeStartupState::Ready) startup = RuntimeStartupState::SuspectStale;
  });
  persist_ledger();
}

void RuntimeManager::touch(std::string_view workspace_id, std::string_view engine) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.last_used_at_ms = now_ms;
    e.evict_candidate = false;
    // The waiting reason outlives a use because the release request still stands. Other reasons
    // are cleared, and the next reconcile pass works them out again from the entry's state.
    if (e.eviction_reason != kManualReleaseWaiting) e.eviction_reason.reset();
    if (e.has_leases()) e.refresh_active_work_protection(now_ms);
    auto& work = e.foreground_work;
    // A foreground timeout takes effect on the first touch at or after its time: with a timeout at
    // 5000, a touch at 4999 changes nothing and one at 5000 marks it.
    if (work.timeout_at_ms && *work.timeout_at_ms <= now_ms) work.timed_out = true;
  });
  persist_ledger();
}

void RuntimeManager::record_claude_ask_user_question_resume_result(std::string_view workspace_id,
                                                                   std::optional<std::string> thread_id,
                                                                   std::optional<std::string> turn_id,
                                                                   std::optional<std::string> request_id,
                                                                   bool success, std::optional<std::string> error) {
  auto now_ms = now();
  diagnostics_.with([&](RuntimePoolDiagnostics& d) {
    // Each call adds one attempt and either one success or one failure, so attempts equal the sum
    // of the two as long as no counter has reached its maximum.
    d.claude_ask_user_question_resume_attempt_count = inc_sat(d.claude_ask_user_question_resume_attempt_count);
    if (success)
      d.claude_ask_user_question_resume_success_count = inc_sat(d.claude_ask_user_question_resume_success_count);
    else
      d.claude_ask_user_question_resume_failure_count = inc_sat(d.claude_ask_user_question_resume_failure_count);
    // The last-resume fields describe a single attempt as a set. An id or error that is absent
    // this time overwrites the earlier value, so details of two attempts do not mix.
    d.last_claude_ask_user_question_resume_at_ms = now_ms;
    d.last_claude_ask_user_question_resume_workspace_id = std::string(workspace_id);
    d.last_claude_ask_user_question_resume_thread_id = std::move(thread_id);
    d.last_claude_ask_user_question_resume_turn_id = std::move(turn_id);
    d.last_claude_ask_user_question_resume_request_id = std::move(request_id);
    d.last_claude_ask_user_question_resume_status = success ? "success" : "failure";
    d.last_claude_ask_user_question_resume_error = std::move(error);
  });
}

void RuntimeManager::note_shutdown() {
  auto now_ms = now();
  diagnostics_.with([&](RuntimePoolDiagnostics& d) { d.last_shutdown_at_ms = now_ms; });
  persist_ledger();
}

// ---- Process reports ---------------------------------------------------------------

bool RuntimeManager::has_active_work_protection_for_session(std::string_view engine, std::string_view workspace_id,
                                                            std::optional<std::uint64_t> started_at_ms,
                                                            std::optional<std::uint32_t> process_id) {
  auto key = runtime_key(engine, workspace_id);
  return entries_.with([&](const Entries& entries) {
    auto it = entries.find(key);
    // Without a process id the caller cannot be matched to the process the entry describes, so the
    // answer is no even if the entry has work.
    if (it == entries.end() || !process_id) return false;
    const auto& e = it->second;
    // A start time or pid rules the session out only when both sides know it and they differ. With
    // an entry at pid 410, a question about pid 400 gets no; with no pid in the entry, the
    // question goes on to the work check.
    if (started_at_ms && e.started_at_ms && *started_at_ms != *e.started_at_ms) return false;
    if (e.pid && *e.pid != *process_id) return false;
    return e.has_active_work();
  });
}

void RuntimeManager::record_runtime_end_context(std::string_view engine, std::string_view workspace_id,
                                                std::vector<std::string> thread_ids,
                                                std::vector<std::string> turn_ids,
                                                std::vector<std::pair<std::string, std::string>> active_turns,
                                                std::string_view reason_code) {
  RecentRuntimeEndContext context{.reason_code = std::string(reason_code), .recorded_at_ms = now()};
  for (const auto& id : thread_ids)
    if (auto t = trimmed_id(id)) context.thread_ids.insert(*t);
  for (const auto& id : turn_ids)
    if (auto t = trimmed_id(id)) context.turn_ids.insert(*t);
  for (const auto& [thread, turn] : active_turns) {
    auto t = trimmed_id(thread);
    auto u = trimmed_id(turn);
    // A pair needs both ids. A turn whose thread id is blank is dropped here, though it still
    // counts if the caller also listed it in turn_ids.
    if (t && u) context.thread_turns.emplace(*t, *u);
  }
  auto key = runtime_key(engine, workspace_id);
  // One context is kept for each key, and a later end replaces the earlier one whole. It lives in
  // memory only: the ledger text carries rows and counters, not these contexts.
  end_contexts_.with([&](auto& map) { map[key] = std::move(context); });
}

bool RuntimeManager::record_runtime_ended_for_session(std::string_view engine, std::string_view workspace_id,
                                                      std::optional<std::uint32_t> process_id,
                                                      std::optional<std::uint64_t> started_at_ms,
                                                      std::string_view reason_code,
                                                      std::optional<std::string> message,
                                                      std::optional<std::string> exit_signal,
                                                      std::optional<std::int32_t> exit_code,
                                                      std::uint32_t pending_request_count) {
  auto now_ms = now();
  // The pool-wide facts are recorded before the report is matched to a generation, so the late end
  // of a replaced process is counted here although it does not end the entry.
  diagnostics_.with([&](RuntimePoolDiagnostics& d) {
    d.runtime_end_diagnostics_recorded = inc_sat(d.runtime_end_diagnostics_recorded);
    d.last_runtime_end_reason_code = std::string(reason_code);
    d.last_runtime_end_message = message;
    d.last_runtime_end_at_ms = now_ms;
    d.last_runtime_end_workspace_id = std::string(workspace_id);
    d.last_runtime_end_engine = normalize_engine(engine);
  });
  bool ended = false;
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    // A report must carry a process id, and no known fact may contradict the entry. With an entry
    // at pid 900 started at 5000, a report for pid 900 and 5000 is current, while pid 800, a start
    // of 4000 or a missing pid makes it late. A fact the entry lacks contradicts nothing.
    bool current = process_id.has_value() && !(started_at_ms && e.started_at_ms && *started_at_ms != *e.started_at_ms) &&
                   !(e.pid && *e.pid != *process_id);
    // A late report changes only the recovery notes. Ending the entry here would clear the pid,
    // the active flag and the work of the process that took over.
    if (!current) {
      e.recovery.last_guard_state = "replacement-late-event";
      e.recovery.last_recovery_source = "replacement-late-event";
      e.recovery.last_probe_failure_source = "replacement-late-event";
      e.recovery.last_probe_failure =
          message.value_or("runtime end event ignored because generation no longer matches");
      return;
    }
    ended = true;
    e.error = message;
    e.active = e.starting = e.stopping = false;
    // The pid goes together with its identity, so neither tracked_engine_pids nor a later startup
    // sweep works with the number of a process that has ended.
    e.pid.reset();
    record_identity(e, std::nullopt);
    e.process_diagnostics.reset();
    e.drop_work();
    e.last_exit.reason_code = std::string(reason_code);
    e.last_exit.message = message;
    e.last_exit.at_ms = now_ms;
    e.last_exit.code = exit_code;
    e.last_exit.signal = exit_signal;
    e.last_exit.pending_request_count = pending_request_count;
    e.last_used_at_ms = now_ms;
    e.recovery.startup_state = RuntimeStartupState::Cooldown;
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
  // True means the report matched the entry's process and ended it; a late report gives false.
  return ended;
}

bool RuntimeManager::sync_claude_runtime_if_source_active(const types::WorkspaceEntry& workspace,
                                                          std::string_view source_lease,
                                                          const std::vector<std::uint32_t>& pids) {
  auto key = runtime_key("claude", workspace.id);
  // The lease is checked here before the slow process inspection and again under the lock that
  // makes the change. The first check saves the work, the second decides.
  auto held = [&] {
    return entries_.with([&](const Entries& entries) {
      auto it = entries.find(key);
      return it != entries.end() && it->second.turn_leases.contains(std::string(source_lease));
    });
  };
  if (!held()) return false;
  // The first pid becomes the runtime's pid below, and front() on an empty vector is undefined, so
  // an empty list has to stop here.
  if (pids.empty()) {
    log::info("[runtime] skipped claude runtime sync with empty pids while source is active workspace_id={} source={}",
              workspace.id, source_lease);
    return false;
  }
  auto diagnostics = process_diagnostics::merge_process_diagnostics(pids, "resume-helper");
  // The CLI child is ours, so its own spawn's marker is in its environment.
  auto identity = process::read_process_identity(static_cast<pid_t>(pids.front()));
  if (identity) identity->run_marker = process::process_env_var(identity->pid, process::kRunMarkerVariable).value_or("");
  bool synced = false;
  // The pins are copied before the entries lock is taken, so the two locks are not nested.
  auto pinned = pinned_keys_.get();
  auto now_ms = now();
  entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    // The turn may have ended while the processes were counted.
    if (it == entries.end() || !it->second.turn_leases.contains(std::string(source_lease))) return;
    auto& e = upsert_entry(entries, workspace, "claude", pinned, now_ms);
    // This must run before the pid is overwritten. With an entry at pid 700, a list starting with
    // 700 keeps the stored identity and one starting with 702 replaces it; an entry without a pid
    // counts as different.
    if (e.pid != pids.front()) record_identity(e, identity);
    e.pid = pids.front();
    e.wrapper_kind = "claude-cli";
    e.resolved_bin.reset();
    // The start time is set by the first sync that finds none and kept by later ones, so repeated
    // syncs in a turn do not make the runtime look newly started.
    if (!e.started_at_ms) e.started_at_ms = now_ms;
    e.active = true;
    e.starting = e.stopping = false;
    e.error.reset();
    e.clear_exit_facts();
    e.process_diagnostics = diagnostics;
    e.turn_leases.insert(std::string(source_lease));
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
    e.recovery.startup_state = RuntimeStartupState::Ready;
    e.recovery.last_recovery_source = std::string(source_lease);
    e.recovery.last_guard_state = "ready";
    e.has_stopping_predecessor = false;
    synced = true;
  });
  if (synced) persist_ledger();
  return synced;
}

// ---- Reconcile ------------------------------------------------------------------------

std::vector<EvictionOrder> RuntimeManager::reconcile_pool(const types::AppSettings& settings) {
  struct Candidate {
    std::string key;
    std::uint64_t last_used_at_ms;
    bool pinned;
    bool has_active_work;
    bool manual_release_requested;
    bool ttl_expired;
  };
  auto now_ms = now();
  // The value is widened before the multiplication, so a large setting does not overflow a
  // narrower type: 7200 seconds become 7200000 ms.
  std::uint64_t ttl = static_cast<std::uint64_t>(settings.codex_warm_ttl_seconds) * 1000;
  // Hot and warm places form one sum here: 2 hot and 1 warm let 3 idle, unpinned runtimes stay.
  std::size_t budget = static_cast<std::size_t>(settings.codex_max_hot_runtimes) + settings.codex_max_warm_runtimes;
  std::vector<EvictionOrder> orders;
  std::uint32_t lease_blocked = 0;
  entries_.with([&](Entries& entries) {
    std::vector<Candidate> candidates;
    for (auto& [key, e] : entries) {
      if (e.identity.engine != "codex") continue;
      // Marks are worked out afresh on each pass. Without a release request the old mark goes
      // first, also on entries the next check skips, so a runtime that was used again does not
      // stay marked.
      if (!e.manual_release_requested) {
        e.evict_candidate = false;
        if (e.eviction_reason != "manual-release") e.eviction_reason.reset();
      }
      // Runtimes that are starting, stopping, failed or suspected zombies are not judged at all:
      // they use no budget place and get no order.
      if (!e.active || e.stopping || e.zombie_suspected || e.error) continue;
      // If the clock was set back, last use lies in the future; the guard gives 0 instead of an
      // unsigned wrap to a huge idle time. Expiry needs more than the limit: at 60000 ms, an idle
      // time of 60000 stays and 60001 expires.
      auto idle = now_ms > e.last_used_at_ms ? now_ms - e.last_used_at_ms : 0;
      candidates.push_back(
          {key, e.last_used_at_ms, e.pinned, e.has_active_work(), e.manual_release_requested, idle > ttl});
    }
    // Most recently used first, so the budget places go to the newest and the longest idle
    // overflow. Ties keep the map's order, which makes the result repeatable.
    std::ranges::stable_sort(candidates, std::greater<>(), &Candidate::last_used_at_ms);
    std::size_t kept = 0;
    for (const auto& c : candidates) {
      auto& e = entries.at(c.key);
      // A runtime with work is not ordered out and takes no budget place. If a release or the
      // time-to-live would have ended it, that counts as blocked, once per pass for as long as it
      // lasts.
      if (c.has_active_work) {
        if (c.manual_release_requested) {
          e.evict_candidate = false;
          e.eviction_reason = std::string(kManualReleaseWaiting);
          ++lease_blocked;
        } else if (c.ttl_expired) {
          e.evict_candidate = false;
          ++lease_blocked;
        }
        e.refresh_active_work_protection(now_ms);
        continue;
      }
      // The order of the cases decides: a manual release comes before expiry, and both come before
      // the budget. With a budget of 2 and idle runtimes A, B, C from newest to oldest, A and B
      // stay and C gets budget-overflow; a pinned one among them would use no place.
      std::optional<std::string> reason;
      if (c.manual_release_requested)
        reason = "manual-release";
      else if (c.ttl_expired)
        reason = "ttl-expired";
      else if (c.pinned)
        continue;
      else if (kept < budget) {
        ++kept;
        continue;
      } else
        reason = "budget-overflow";
      // A pinned runtime gets here only through a release request or expiry, and the pin wins over
      // both: it is neither marked nor ordered out.
      if (e.pinned) continue;
      e.evict_candidate = true;
      e.eviction_reason = *reason;
      orders.push_back({e.identity.engine, e.identity.workspace_id, *reason});
    }
  });
  if (lease_blocked > 0) {
    diagnostics_.with([&](RuntimePoolDiagnostics& d) {
      // The sum is formed in 64 bits and then capped: 4294967290 plus 10 gives 4294967295 rather
      // than wrapping to 4. The counters are updated after the entries lock is released.
      std::uint64_t sum = static_cast<std::uint64_t>(d.lease_blocked_eviction_count) + lease_blocked;
      d.lease_blocked_eviction_count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    });
  }
  persist_ledger();
  return orders;
}

bool RuntimeManager::can_evict(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  return entries_.with([&](const Entries& entries) {
    auto it = entries.find(key);
    // With no entry, no pin or work is known that would hold an eviction back. Orders are acted on
    // after the lock that made them is released, so this answer reflects changes since the
    // marking.
    if (it == entries.end()) return true;
    return !it->second.pinned && !it->second.has_active_work();
  });
}

void RuntimeManager::note_coordinator_abort() {
  diagnostics_.with([](RuntimePoolDiagnostics& d) { d.coordinator_abort_count = inc_sat(d.coordinator_abort_count); });
  persist_ledger();
}

std::vector<std::uint32_t> RuntimeManager::tracked_engine_pids(std::string_view engine) {
  auto name = normalize_engine(engine);
  return entries_.with([&](const Entries& entries) {
    std::vector<std::uint32_t> pids;
    // A recorded pid counts whatever state the entry is in. A runtime that is stopping may still
    // have its process, and leaving it out would make that process look untracked.
    for (const auto& [key, e] : entries)
      if (normalize_engine(e.identity.engine) == name && e.pid) pids.push_back(*e.pid);
    return pids;
  });
}

// ---- Commands --------------------------------------------------------------------------

void RuntimeManager::pin_runtime(std::string_view engine, std::string_view workspace_id, bool pinned) {
  auto key = runtime_key(engine, workspace_id);
  // The key set is kept beside the entry's own flag so that a pin can be given before an entry
  // exists and outlasts its removal.
  pinned_keys_.with([&](auto& set) {
    if (pinned)
      set.insert(key);
    else
      set.erase(key);
  });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.pinned = pinned;
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

void RuntimeManager::release_to_cold(std::string_view engine, std::string_view workspace_id) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.manual_release_requested = true;
    // Nothing is ended here; the request is left for the next reconcile pass. An idle runtime is
    // marked at once, while one with leases or foreground work shows the waiting reason until that
    // work is gone.
    if (!e.has_leases()) {
      bool idle = !e.foreground_work.state;
      e.evict_candidate = idle;
      e.eviction_reason = idle ? std::string("manual-release") : std::string(kManualReleaseWaiting);
    } else {
      e.evict_candidate = false;
      e.eviction_reason = std::string(kManualReleaseWaiting);
    }
    // Refreshing the last use does not delay the release, because reconcile_pool looks at the
    // request before it looks at idle time.
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

void RuntimeManager::note_reconnect_refresh(std::string_view engine, std::string_view workspace_id,
                                            std::string_view source) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.last_guard_state = "reconnect-refresh";
    e.recovery.last_probe_failure.reset();
    e.recovery.last_probe_failure_source.reset();
    auto& startup = e.recovery.startup_state;
    // A refreshed connection does not clear a recorded error or lift a quarantine; in those cases
    // the startup state stays as it was.
    if (!e.error && startup != RuntimeStartupState::Quarantined) startup = RuntimeStartupState::Ready;
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

TurnReconciliationStatusResponse RuntimeManager::query_turn_reconciliation_status(
    const TurnReconciliationStatusQuery& query) {
  using Status = TurnReconciliationRuntimeStatus;
  using Source = TurnReconciliationStatusSource;
  auto now_ms = now();
  TurnReconciliationStatusResponse r;
  r.engine = normalize_engine(query.engine);
  r.workspace_id = std::string(unicode::trim(query.workspace_id));
  r.thread_id = std::string(unicode::trim(query.thread_id));
  r.turn_id = trimmed_id(query.turn_id);
  // These two ids are only handed back to the caller. Matching uses the engine, workspace, thread
  // and, if given, the turn.
  r.runtime_session_id = query.runtime_session_id;
  r.runtime_lease_id = query.runtime_lease_id;
  r.observed_at_ms = now_ms;
  if (r.workspace_id.empty() || r.thread_id.empty()) {
    r.status = Status::QueryFailed;
    r.status_source = Source::Runtime;
    r.bounded_reason = "status query is missing required conversation scope";
    return r;
  }
  std::optional<std::string_view> turn = r.turn_id ? std::optional<std::string_view>(*r.turn_id) : std::nullopt;
  auto key = runtime_key(r.engine, r.workspace_id);
  // Live work is asked for before the end context, because a restarted runtime can still have the
  // context of its earlier run, and that must not hide a turn running now.
  bool running = entries_.with([&](const Entries& entries) {
    auto it = entries.find(key);
    return it != entries.end() && it->second.matches_reconciliation_query(r.thread_id, turn);
  });
  if (running) {
    r.status = Status::Running;
    r.status_source = Source::Runtime;
    r.bounded_reason = "runtime has active work matching the requested turn scope";
    return r;
  }
  auto context = end_contexts_.with([&](const auto& map) -> std::optional<RecentRuntimeEndContext> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (context && context->matches_reconciliation_query(r.thread_id, turn)) {
    r.status = Status::RuntimeEnded;
    r.status_source = Source::RuntimeEndContext;
    r.bounded_reason = "runtime ended with affected work matching requested scope (" + context->reason_code + ")";
    // The time of the end replaces the time of the query, so the caller sees when the runtime
    // ended rather than when it asked.
    r.observed_at_ms = context->recorded_at_ms;
    return r;
  }
  // Finding no match does not prove that the turn ended, so the answer stays unknown and the
  // caller must not settle the turn on it.
  r.status = Status::Unknown;
  r.status_source = Source::Runtime;
  r.bounded_reason = "runtime status is not scoped enough to settle the requested turn";
  return r;
}

std::vector<RuntimePoolRow> RuntimeManager::snapshot_rows() { return rows_with(nullptr, true); }

std::vector<RuntimePoolRow> RuntimeManager::rows_with(
    const std::vector<process_diagnostics::ProcessSnapshotRow>* listing, bool list_if_needed) {
  // The entries are copied out so that listing processes and building rows do not hold up reports
  // that need the lock.
  std::vector<RuntimeEntry> shown = entries_.with([](const Entries& entries) {
    std::vector<RuntimeEntry> out;
    for (const auto& [key, e] : entries)
      if (entry_belongs_in_snapshot(e)) out.push_back(e);
    return out;
  });
  // One listing, taken outside the entries lock, serves every row.
  std::optional<std::vector<process_diagnostics::ProcessSnapshotRow>> own;
  if (!listing && list_if_needed && std::ranges::any_of(shown, [](const RuntimeEntry& e) { return e.pid.has_value(); })) {
    own = process_diagnostics::snapshot_process_rows();
    // The pointer refers into own, which is declared outside this block so that it lives until the
    // rows are built.
    if (own) listing = &*own;
  }
  auto now_ms = now();
  std::vector<RuntimePoolRow> rows;
  rows.reserve(shown.size());
  for (const auto& e : shown) {
    std::optional<RuntimeProcessDiagnostics> fresh;
    if (e.pid) fresh = process_diagnostics::diagnostics_from_rows(listing, *e.pid);
    rows.push_back(runtime_pool_row_from_entry(e, now_ms, std::move(fresh)));
  }
  std::ranges::stable_sort(rows, std::greater<>(), &RuntimePoolRow::last_used_at_ms);
  return rows;
}

RuntimePoolSnapshot RuntimeManager::snapshot(const types::AppSettings& settings) {
  // The rows and the engine observability are worked out from the same listing, so their process
  // figures describe one moment.
  auto listing = process_diagnostics::snapshot_process_rows();
  const auto* table = &listing;
  RuntimePoolSnapshot s;
  s.rows = rows_with(table, false);
  s.summary = runtime_pool_summary_from_rows(s.rows);
  s.engine_observability =
      process_diagnostics::build_engine_observability(s.rows, table, static_cast<std::uint32_t>(::getpid()));
  s.budgets = RuntimePoolBudgetSnapshot{
      .max_hot_codex = settings.codex_max_hot_runtimes,
      .max_warm_codex = settings.codex_max_warm_runtimes,
      .warm_ttl_seconds = settings.codex_warm_ttl_seconds,
      .restore_threads_only_on_launch = settings.runtime_restore_threads_only_on_launch,
      .force_cleanup_on_exit = settings.runtime_force_cleanup_on_exit,
      .orphan_sweep_on_launch = settings.runtime_orphan_sweep_on_launch,
  };
  s.diagnostics = diagnostics_.get();
  return s;
}

// ---- Ledger ----------------------------------------------------------------------------

std::string RuntimeManager::build_ledger_text() {
  PersistedRuntimeLedger ledger;
  auto now_ms = now();
  // The two locks are taken one after the other, not together, so a counter may be slightly newer
  // than the rows. Unlike rows_with, this takes no process listing.
  entries_.with([&](const Entries& entries) {
    for (const auto& [key, e] : entries)
      if (entry_belongs_in_ledger(e)) ledger.rows.push_back(runtime_pool_row_from_entry(e, now_ms));
  });
  ledger.diagnostics = diagnostics_.get();
  return ledger::ledger_text(ledger);
}

std::string RuntimeManager::ledger_text() { return build_ledger_text(); }

void RuntimeManager::persist_ledger() {
  // Callers have left the entries and counter locks by now, and must, since build_ledger_text
  // takes them again. No result comes back from a request; flush_ledger is the call that returns a
  // status. The null check covers the time after the destructor has let go of the writer.
  if (writer_) writer_->request();
}

Status RuntimeManager::flush_ledger() {
  if (!writer_) return {};
  return writer_->flush();
}

void RuntimeManager::orphan_sweep_on_startup(bool enabled) {
  // When the sweep is switched off, the earlier ledger is not read at all, so its counters are not
  // carried over either.
  if (!enabled) return;
  auto previous = ledger::read_ledger(ledger_path_);
  if (!previous) {
    // A ledger that cannot be read is said, and the start goes on without it.
    if (!previous.error().is_os(ENOENT))
      log::warn("[runtime] the pool's ledger {} is not used: {}", ledger_path_.string(), previous.error());
    return;
  }
  auto d = previous->diagnostics;
  d.last_orphan_sweep_at_ms = now();
  d.orphan_entries_found += static_cast<std::uint32_t>(previous->rows.size());
  std::optional<std::vector<process_diagnostics::ProcessSnapshotRow>> listing;
  if (std::ranges::any_of(previous->rows, [](const RuntimePoolRow& r) { return r.pid.has_value(); }))
    listing = process_diagnostics::snapshot_process_rows();
  for (const auto& row : previous->rows) {
    // The recorded node processes are added before the pid check, so a row without a pid still
    // counts towards the residue. This is the figure from the ledger, not a fresh count.
    if (row.process_diagnostics) {
      std::uint64_t sum =
          static_cast<std::uint64_t>(d.startup_orphan_residue_processes) + row.process_diagnostics->node_processes;
      d.startup_orphan_residue_processes =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    }
    if (!row.pid) continue;
    // The start ticks and run marker go along with the pid because the number alone may by now
    // belong to an unrelated process.
    auto outcome = process_diagnostics::terminate_recorded_engine_process(listing ? &*listing : nullptr, row.identity.engine,
                                                                          recorded_identity(row));
    // Three outcomes are told apart, and a process that was neither ended nor failed raises no
    // counter. Of three rows, one without a pid, one ended and one failed, found grows by 3,
    // cleaned by 1 and failed by 1.
    if (!outcome) {
      d.orphan_entries_failed = inc_sat(d.orphan_entries_failed);
      log::warn("[runtime] orphan sweep failed pid={} error={}", *row.pid, outcome.error());
    } else if (outcome->ended) {
      d.orphan_entries_cleaned = inc_sat(d.orphan_entries_cleaned);
      d.force_kill_count = inc_sat(d.force_kill_count);
      log::info("[runtime] orphan sweep ended pid={} engine={} workspace_id={}", *row.pid, row.identity.engine,
                row.identity.workspace_id);
    }
  }
  // The whole set of counters is replaced, so anything counted before this point is lost. The
  // flush then writes the current entries, which takes the previous run's rows out of the ledger.
  diagnostics_.set(std::move(d));
  (void)flush_ledger();
}

// ---- Views -------------------------------------------------------------------------------

std::optional<RuntimeEntry> RuntimeManager::entry(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  // The caller gets a copy that may be outdated once the lock is released, so a decision to evict
  // should rest on can_evict instead.
  return entries_.with([&](const Entries& entries) -> std::optional<RuntimeEntry> {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  });
}

RuntimePoolDiagnostics RuntimeManager::diagnostics() { return diagnostics_.get(); }

std::optional<RecentRuntimeEndContext> RuntimeManager::end_context(std::string_view engine,
                                                                   std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  return end_contexts_.with([&](const auto& map) -> std::optional<RecentRuntimeEndContext> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

std::set<std::string> RuntimeManager::pinned_keys() { return pinned_keys_.get(); }

}  // namespace tolvex::runtime
