#include "runtime/runtime_manager.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backend/app_server.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/process.h"
#include "core/unicode.h"
#include "runtime/event_sources.h"
#include "runtime/identity.h"
#include "runtime/process_diagnostics.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::runtime {
namespace fs = std::filesystem;
using identity::normalize_engine;
using identity::runtime_key;

namespace {

std::uint32_t inc_sat(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

std::optional<std::string> trimmed_id(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  auto t = unicode::trim(*id);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The settle rule of foreground work: a given, non-blank thread id must be
// the recorded one, and so must a turn id when both sides have one.
bool foreground_matches(const RuntimeEntry& e, std::optional<std::string_view> thread_id,
                        std::optional<std::string_view> turn_id) {
  if (!e.foreground_work_thread_id) return false;
  if (auto t = trimmed_id(thread_id); t && *t != *e.foreground_work_thread_id) return false;
  if (auto u = trimmed_id(turn_id); u && e.foreground_work_turn_id && *u != *e.foreground_work_turn_id) return false;
  return true;
}

std::optional<std::uint32_t> live_child_pid(backend::WorkspaceSession& session) {
  return session.with_child([&](std::unique_ptr<process::Child>& child) -> std::optional<std::uint32_t> {
    if (!child || child->exited()) return std::nullopt;
    return session.process_id();
  });
}

// Who a runtime's process is, for the sweep of a later start.
void record_identity(RuntimeEntry& e, const std::optional<process::ProcessIdentity>& identity) {
  e.process_start_ticks.reset();
  e.run_marker.reset();
  if (!identity) return;
  e.process_start_ticks = identity->start_ticks;
  if (!identity->run_marker.empty()) e.run_marker = identity->run_marker;
}

process::ProcessIdentity recorded_identity(const RuntimePoolRow& row) {
  return {.pid = static_cast<pid_t>(row.pid.value_or(0)),
          .start_ticks = row.process_start_ticks.value_or(0),
          .run_marker = row.run_marker.value_or("")};
}

}  // namespace

RuntimeManager::RuntimeManager(const fs::path& data_dir, std::string_view ledger_file_name, const core::Clock& clock)
    : clock_(clock), ledger_path_(data_dir / std::string(ledger_file_name)) {
  writer_ = std::make_unique<ledger::LedgerWriter>(ledger_path_, [this] { return build_ledger_text(); });
}

RuntimeManager::~RuntimeManager() { writer_.reset(); }

std::uint64_t RuntimeManager::now() const { return now_millis(clock_); }

// ---- Entries -----------------------------------------------------------------

RuntimeEntry& RuntimeManager::upsert_entry(Entries& entries, const types::WorkspaceEntry& workspace,
                                           std::string_view engine, const std::set<std::string>& pinned,
                                           std::uint64_t now) {
  auto key = runtime_key(engine, workspace.id);
  auto [it, created] = entries.try_emplace(key);
  RuntimeEntry& e = it->second;
  if (created) {
    e.workspace_id = workspace.id;
    e.starting = true;
    e.startup_state = RuntimeStartupState::Starting;
  }
  if (pinned.contains(key)) e.pinned = true;
  e.workspace_name = workspace.name;
  e.workspace_path = workspace.path;
  e.engine = normalize_engine(engine);
  e.last_used_at_ms = now;
  return e;
}

template <class F>
decltype(auto) RuntimeManager::upsert(const types::WorkspaceEntry& workspace, std::string_view engine, F&& fn) {
  auto pinned = pinned_keys_.get();
  auto now_ms = now();
  return entries_.with([&](Entries& entries) -> decltype(auto) {
    return fn(upsert_entry(entries, workspace, engine, pinned, now_ms), now_ms);
  });
}

template <class F>
bool RuntimeManager::existing(std::string_view engine, std::string_view workspace_id, F&& fn) {
  auto key = runtime_key(engine, workspace_id);
  auto now_ms = now();
  return entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    fn(it->second, now_ms);
    return true;
  });
}

void RuntimeManager::record_starting(const types::WorkspaceEntry& workspace, std::string_view engine,
                                     std::string_view source) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.starting = true;
    e.stopping = false;
    e.error.reset();
    e.evict_candidate = false;
    e.eviction_reason.reset();
    e.clear_active_work_times();
    e.clear_foreground_work();
    e.clear_exit_facts();
    e.process_diagnostics.reset();
    e.last_replace_reason.reset();
    e.last_probe_failure.reset();
    e.last_probe_failure_source.reset();
    e.has_stopping_predecessor = false;
    e.startup_state = RuntimeStartupState::Starting;
    e.last_recovery_source = std::string(source);
    e.last_guard_state = "leader";
    record_recent_event(e.recent_spawn_times_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::record_failure(const types::WorkspaceEntry& workspace, std::string_view engine,
                                    std::string_view error, std::string_view source) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t) {
    e.error = std::string(error);
    e.active = e.starting = e.stopping = false;
    e.drop_work();
    e.startup_state = RuntimeStartupState::Cooldown;
    e.last_recovery_source = std::string(source);
    e.last_guard_state = "failed";
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
}

void RuntimeManager::record_removed(std::string_view workspace_id, std::string_view engine) {
  auto key = runtime_key(engine, workspace_id);
  entries_.with([&](Entries& entries) { entries.erase(key); });
  persist_ledger();
}

void RuntimeManager::record_stopping(std::string_view workspace_id, std::string_view engine) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.starting = false;
    e.stopping = true;
    e.drop_work();
    e.startup_state.reset();
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
}

void RuntimeManager::record_ready_fields(backend::WorkspaceSession& session, std::string_view source,
                                         bool replacement) {
  auto pid = live_child_pid(session);
  auto identity = session.with_child([](std::unique_ptr<process::Child>& child) {
    return child ? std::optional(child->identity()) : std::nullopt;
  });
  // The process listing runs before any lock is taken.
  std::optional<RuntimeProcessDiagnostics> diagnostics;
  if (pid) diagnostics = process_diagnostics::snapshot_process_diagnostics(*pid);
  upsert(session.entry(), "codex", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.pid = pid;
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
    e.startup_state = RuntimeStartupState::Ready;
    e.last_recovery_source = std::string(source);
    e.last_probe_failure.reset();
    e.last_probe_failure_source.reset();
    if (replacement) {
      e.last_guard_state = "replacement-ready";
      e.last_replace_reason = std::string(source);
      e.has_stopping_predecessor = true;
      record_recent_event(e.recent_replace_times_ms, now_ms);
    } else {
      e.last_guard_state = "ready";
      e.has_stopping_predecessor = false;
    }
  });
  persist_ledger();
}

void RuntimeManager::record_ready(backend::WorkspaceSession& session, std::string_view source) {
  record_ready_fields(session, source, false);
}

void RuntimeManager::note_replacement_started(backend::WorkspaceSession& session, std::string_view source) {
  record_ready_fields(session, source, true);
}

void RuntimeManager::note_replacement_settled(std::string_view workspace_id) {
  existing("codex", workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.has_stopping_predecessor = false;
    e.last_recovery_source = "replacement-stop";
    e.last_guard_state = "replacement-settled";
  });
  persist_ledger();
}

void RuntimeManager::note_force_kill() {
  diagnostics_.with([](RuntimePoolDiagnostics& d) { d.force_kill_count = inc_sat(d.force_kill_count); });
  persist_ledger();
}

void RuntimeManager::note_force_kill_for_runtime(std::string_view workspace_id, std::string_view engine) {
  note_force_kill();
  existing(engine, workspace_id,
           [&](RuntimeEntry& e, std::uint64_t now_ms) { record_recent_event(e.recent_force_kill_times_ms, now_ms); });
  persist_ledger();
}

void RuntimeManager::note_guard_event(std::string_view workspace_id, std::string_view engine, std::string_view source,
                                      std::string_view guard_state) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_recovery_source = std::string(source);
    e.last_guard_state = std::string(guard_state);
  });
  persist_ledger();
}

void RuntimeManager::note_probe_failure(std::string_view workspace_id, std::string_view engine,
                                        std::string_view failure, std::string_view source) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_probe_failure = std::string(failure);
    e.last_probe_failure_source = std::string(source);
    e.last_recovery_source = std::string(source);
    e.last_guard_state = "probe-failed";
    if (e.startup_state == RuntimeStartupState::Ready) e.startup_state = RuntimeStartupState::SuspectStale;
  });
  persist_ledger();
}

void RuntimeManager::note_pre_probe_rejected(std::string_view workspace_id, std::string_view engine) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_guard_state = "pre-probe-rejected";
    if (e.startup_state == RuntimeStartupState::Ready) e.startup_state = RuntimeStartupState::SuspectStale;
  });
  persist_ledger();
}

void RuntimeManager::touch(std::string_view workspace_id, std::string_view engine) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.last_used_at_ms = now_ms;
    e.evict_candidate = false;
    if (e.eviction_reason != kManualReleaseWaiting) e.eviction_reason.reset();
    if (e.has_leases()) e.refresh_active_work_protection(now_ms);
    if (e.foreground_work_timeout_at_ms && *e.foreground_work_timeout_at_ms <= now_ms) e.foreground_work_timed_out = true;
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
    d.claude_ask_user_question_resume_attempt_count = inc_sat(d.claude_ask_user_question_resume_attempt_count);
    if (success)
      d.claude_ask_user_question_resume_success_count = inc_sat(d.claude_ask_user_question_resume_success_count);
    else
      d.claude_ask_user_question_resume_failure_count = inc_sat(d.claude_ask_user_question_resume_failure_count);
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

// ---- Gates and recovery ---------------------------------------------------------

Status RuntimeManager::ensure_recovery_ready(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  auto now_ms = now();
  return recovery_.with([&](auto& map) -> Status {
    auto it = map.find(key);
    if (it == map.end() || !it->second.quarantined_until_ms) return {};
    if (*it->second.quarantined_until_ms <= now_ms) {
      map.erase(it);
      return {};
    }
    auto remaining = *it->second.quarantined_until_ms - now_ms;
    return Errf(
        "[RUNTIME_RECOVERY_QUARANTINED] Runtime recovery paused for workspace {} (engine {}) after repeated "
        "failures. Retry after {}s. Last error: {}",
        workspace_id, normalize_engine(engine), (remaining + 999) / 1000,
        it->second.last_error.value_or("unknown runtime failure"));
  });
}

Status RuntimeManager::record_recovery_failure_with_backoff(std::string_view engine, std::string_view workspace_id,
                                                            std::string_view source, std::string_view error) {
  auto key = runtime_key(engine, workspace_id);
  auto now_ms = now();
  auto count = recovery_.with([&](auto& map) {
    auto& r = map[key];
    r.consecutive_failures = std::min<std::uint8_t>(r.consecutive_failures + 1, kQuarantineAfterFailures);
    r.last_failure_at_ms = now_ms;
    r.last_error = std::string(error);
    if (r.consecutive_failures < kQuarantineAfterFailures) r.quarantined_until_ms.reset();
    return r.consecutive_failures;
  });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_guard_state = "cooldown";
    e.last_probe_failure = std::string(error);
    e.last_probe_failure_source = std::string(source);
    e.last_recovery_source = std::string(source);
    e.startup_state = RuntimeStartupState::Cooldown;
  });
  if (count < kQuarantineAfterFailures) {
    std::this_thread::sleep_for(kRecoveryBackoff.get());
    return {};
  }
  auto until = now_ms > std::numeric_limits<std::uint64_t>::max() - kQuarantineMs ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : now_ms + kQuarantineMs;
  recovery_.with([&](auto& map) { map[key].quarantined_until_ms = until; });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_guard_state = "quarantined";
    e.last_recovery_source = std::string(source);
    e.startup_state = RuntimeStartupState::Quarantined;
  });
  return Errf(
      "[RUNTIME_RECOVERY_QUARANTINED] Runtime recovery paused for workspace {} (engine {}) after {} consecutive "
      "failures. Retry after {}s. Last error: {}",
      workspace_id, normalize_engine(engine), count, kQuarantineMs / 1000, error);
}

void RuntimeManager::record_recovery_success(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  recovery_.with([&](auto& map) { map.erase(key); });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_guard_state = "recovered";
    if (!e.starting && !e.error) e.startup_state = RuntimeStartupState::Ready;
  });
  persist_ledger();
}

Result<RuntimeAcquireOutcome> RuntimeManager::begin_runtime_acquire_or_retry(std::string_view engine,
                                                                             std::string_view workspace_id,
                                                                             std::string_view source,
                                                                             std::string_view timeout_error,
                                                                             bool automatic_recovery) {
  auto key = runtime_key(engine, workspace_id);
  if (automatic_recovery) {
    if (auto ready = ensure_recovery_ready(engine, workspace_id); !ready) {
      note_guard_event(workspace_id, engine, source, "quarantined");
      return Err(ready.error());
    }
  } else {
    recovery_.with([&](auto& map) { map.erase(key); });
    existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
      e.last_recovery_source = std::string(source);
      e.last_guard_state = "explicit-reset";
      if (!e.error) e.startup_state = RuntimeStartupState::Ready;
    });
    persist_ledger();
  }

  std::shared_ptr<core::Latch> wakeup;
  std::optional<RuntimeAcquireLease> lease;
  auto now_ms = now();
  acquire_gates_.with([&](auto& gates) {
    if (auto it = gates.find(key); it != gates.end()) {
      wakeup = it->second.wakeup;
      return;
    }
    AcquireGate gate{key, crypto::uuid_v4(), std::make_shared<core::Latch>(), now_ms};
    lease = RuntimeAcquireLease{gate.runtime_key, gate.acquire_id};
    gates.emplace(key, std::move(gate));
  });
  if (lease) {
    note_guard_event(workspace_id, engine, source, "leader");
    return RuntimeAcquireOutcome(std::move(*lease));
  }

  if (wakeup->wait(core::Deadline::after(kAcquireWait.get()))) {
    note_guard_event(workspace_id, engine, source, "retry");
    return RuntimeAcquireOutcome(RuntimeAcquireRetry{});
  }
  // A slow but healthy start is no failed start: the wait's end does not
  // count towards quarantine; the row shows it and the caller backs off.
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.last_guard_state = "cooldown";
    e.last_probe_failure = std::string(timeout_error);
    e.last_probe_failure_source = std::string(source);
    e.last_recovery_source = std::string(source);
    e.startup_state = RuntimeStartupState::Cooldown;
  });
  std::this_thread::sleep_for(kRecoveryBackoff.get());

  std::shared_ptr<core::Latch> superseded;
  now_ms = now();
  auto stale_ms = static_cast<std::uint64_t>(kAcquireStaleAfter.get().count());
  acquire_gates_.with([&](auto& gates) {
    auto it = gates.find(key);
    if (it == gates.end() || it->second.wakeup != wakeup) return;
    auto started = it->second.started_at_ms;
    auto elapsed = now_ms > started ? now_ms - started : 0;
    if (elapsed < stale_ms) return;
    superseded = it->second.wakeup;
    it->second = AcquireGate{key, crypto::uuid_v4(), std::make_shared<core::Latch>(), now_ms};
    lease = RuntimeAcquireLease{it->second.runtime_key, it->second.acquire_id};
  });
  if (lease) {
    superseded->notify();
    note_guard_event(workspace_id, engine, source, "leader");
    return RuntimeAcquireOutcome(std::move(*lease));
  }
  note_guard_event(workspace_id, engine, source, "cooldown");
  return RuntimeAcquireOutcome(RuntimeAcquireRetry{});
}

void RuntimeManager::finish_runtime_acquire(const RuntimeAcquireLease& lease) {
  std::shared_ptr<core::Latch> wakeup;
  acquire_gates_.with([&](auto& gates) {
    auto it = gates.find(lease.runtime_key);
    if (it == gates.end() || it->second.acquire_id != lease.acquire_id) return;
    wakeup = it->second.wakeup;
    gates.erase(it);
  });
  if (wakeup) wakeup->notify();
}

bool RuntimeManager::acquire_in_flight(std::string_view engine) {
  auto prefix = normalize_engine(engine) + "::";
  return acquire_gates_.with([&](const auto& gates) {
    return std::ranges::any_of(gates, [&](const auto& kv) { return kv.first.starts_with(prefix); });
  });
}

std::variant<RuntimeReplacementToken, std::shared_ptr<core::Latch>> RuntimeManager::begin_replacement(
    std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  return replacement_gates_.with(
      [&](auto& gates) -> std::variant<RuntimeReplacementToken, std::shared_ptr<core::Latch>> {
        if (auto it = gates.find(key); it != gates.end()) return it->second.wakeup;
        ReplacementGate gate{RuntimeReplacementToken{key, crypto::uuid_v4()}, std::make_shared<core::Latch>()};
        auto token = gate.token;
        gates.emplace(key, std::move(gate));
        return token;
      });
}

void RuntimeManager::finish_replacement(const RuntimeReplacementToken& token) {
  std::shared_ptr<core::Latch> wakeup;
  replacement_gates_.with([&](auto& gates) {
    auto it = gates.find(token.runtime_key);
    if (it == gates.end() || it->second.token.replacement_id != token.replacement_id) return;
    wakeup = it->second.wakeup;
    gates.erase(it);
  });
  if (wakeup) wakeup->notify();
}

// ---- Leases ------------------------------------------------------------------------

void RuntimeManager::take_codex_lease(const types::WorkspaceEntry& workspace, const std::string& lease, bool stream) {
  upsert(workspace, "codex", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    (stream ? e.stream_leases : e.turn_leases).insert(lease);
    e.starting = false;
    e.evict_candidate = false;
    e.eviction_reason.reset();
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
  });
  persist_ledger();
}

void RuntimeManager::release_codex_lease(std::string_view workspace_id, const std::string& lease, bool stream) {
  existing("codex", workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    (stream ? e.stream_leases : e.turn_leases).erase(lease);
    e.last_used_at_ms = now_ms;
    e.refresh_active_work_protection(now_ms);
  });
  persist_ledger();
}

void RuntimeManager::release_stream_lease(std::string_view engine, std::string_view workspace_id,
                                          std::string_view lease) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.stream_leases.erase(std::string(lease));
    e.last_used_at_ms = now_ms;
    e.refresh_active_work_protection(now_ms);
  });
  persist_ledger();
}

void RuntimeManager::handle_codex_runtime_event(const backend::WorkspaceSession& session,
                                                const nlohmann::json& message) {
  if (!message.is_object()) return;
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) return;
  const auto& method = method_it->get_ref<const std::string&>();
  const auto& workspace = session.entry();
  auto thread_id = event_sources::event_thread_id(message);
  auto turn_id = event_sources::event_turn_id(message);

  if (thread_id && method != "codex/raw" && method != "codex/stderr" && method != "codex/parseError")
    clear_foreground_work(workspace.id, "codex", thread_id, turn_id);

  bool turn_end = method == "turn/completed" || method == "turn/error";
  if (auto turn_lease = event_sources::event_turn_source(message)) {
    if (method == "turn/started")
      take_codex_lease(workspace, *turn_lease, false);
    else
      release_codex_lease(workspace.id, *turn_lease, false);
    if (turn_end) {
      std::string stream_lease = *turn_lease;
      stream_lease.replace(0, 5, "stream:");
      release_codex_lease(workspace.id, stream_lease, true);
    }
  }
  if (auto stream_lease = event_sources::event_stream_source(message)) {
    take_codex_lease(workspace, *stream_lease, true);
    if (method == "item/completed") release_codex_lease(workspace.id, *stream_lease, true);
  }
}

bool RuntimeManager::has_active_work_protection_for_session(std::string_view engine, std::string_view workspace_id,
                                                            std::optional<std::uint64_t> started_at_ms,
                                                            std::optional<std::uint32_t> process_id) {
  auto key = runtime_key(engine, workspace_id);
  return entries_.with([&](const Entries& entries) {
    auto it = entries.find(key);
    if (it == entries.end() || !process_id) return false;
    const auto& e = it->second;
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
    if (t && u) context.thread_turns.emplace(*t, *u);
  }
  auto key = runtime_key(engine, workspace_id);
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
    bool current = process_id.has_value() && !(started_at_ms && e.started_at_ms && *started_at_ms != *e.started_at_ms) &&
                   !(e.pid && *e.pid != *process_id);
    if (!current) {
      e.last_guard_state = "replacement-late-event";
      e.last_recovery_source = "replacement-late-event";
      e.last_probe_failure_source = "replacement-late-event";
      e.last_probe_failure = message.value_or("runtime end event ignored because generation no longer matches");
      return;
    }
    ended = true;
    e.error = message;
    e.active = e.starting = e.stopping = false;
    e.pid.reset();
    record_identity(e, std::nullopt);
    e.process_diagnostics.reset();
    e.drop_work();
    e.last_exit_reason_code = std::string(reason_code);
    e.last_exit_message = message;
    e.last_exit_at_ms = now_ms;
    e.last_exit_code = exit_code;
    e.last_exit_signal = exit_signal;
    e.last_exit_pending_request_count = pending_request_count;
    e.last_used_at_ms = now_ms;
    e.startup_state = RuntimeStartupState::Cooldown;
    e.has_stopping_predecessor = false;
  });
  persist_ledger();
  return ended;
}

void RuntimeManager::note_foreground_turn_start_pending(const types::WorkspaceEntry& workspace,
                                                        std::string_view engine, std::string_view thread_id,
                                                        std::uint64_t timeout_ms) {
  if (unicode::trim(thread_id).empty()) return;
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::StartupPending, "turn-start", thread_id,
                                     std::nullopt, timeout_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::note_foreground_resume_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                                    std::string_view thread_id, std::optional<std::string> turn_id,
                                                    std::string_view source, std::uint64_t timeout_ms) {
  if (unicode::trim(thread_id).empty()) return;
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::ResumePending, source, thread_id,
                                     turn_id ? std::optional<std::string_view>(*turn_id) : std::nullopt, timeout_ms,
                                     now_ms);
  });
  persist_ledger();
}

void RuntimeManager::note_foreground_thread_create_pending(const types::WorkspaceEntry& workspace,
                                                           std::string_view engine, std::uint64_t timeout_ms) {
  upsert(workspace, engine, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.set_foreground_work_continuity(RuntimeForegroundWorkState::StartupPending, "thread-create",
                                     "__thread-create-pending__", std::nullopt, timeout_ms, now_ms);
  });
  persist_ledger();
}

void RuntimeManager::settle_foreground_work_timeout(std::string_view workspace_id, std::string_view engine,
                                                    std::string_view thread_id, std::optional<std::string> turn_id,
                                                    std::string_view source, std::string_view reason) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!foreground_matches(e, thread_id, turn_id)) return;
    e.clear_foreground_work();
    e.refresh_active_work_protection(now_ms);
    e.last_used_at_ms = now_ms;
    e.last_recovery_source = std::string(source);
    e.last_guard_state = std::string(reason);
  });
  persist_ledger();
}

void RuntimeManager::clear_foreground_work(std::string_view workspace_id, std::string_view engine,
                                           std::optional<std::string> thread_id, std::optional<std::string> turn_id) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!foreground_matches(e, thread_id, turn_id)) return;
    e.clear_foreground_work();
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

void RuntimeManager::touch_claude_activity(const types::WorkspaceEntry& workspace, std::string_view lease,
                                           bool stream) {
  upsert(workspace, "claude", [&](RuntimeEntry& e, std::uint64_t now_ms) {
    if (!e.wrapper_kind) e.wrapper_kind = "claude-cli";
    e.active = true;
    e.starting = e.stopping = false;
    e.error.reset();
    e.evict_candidate = false;
    e.eviction_reason.reset();
    (stream ? e.stream_leases : e.turn_leases).insert(std::string(lease));
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
    e.startup_state = RuntimeStartupState::Ready;
    e.last_recovery_source = std::string(lease);
    e.last_guard_state = "stream-active";
  });
}

void RuntimeManager::touch_claude_turn_activity(const types::WorkspaceEntry& workspace, std::string_view lease) {
  touch_claude_activity(workspace, lease, false);
}

void RuntimeManager::touch_claude_stream_activity(const types::WorkspaceEntry& workspace, std::string_view lease) {
  touch_claude_activity(workspace, lease, true);
}

void RuntimeManager::release_claude_terminal_activity(std::string_view workspace_id, std::string_view turn_lease,
                                                      std::string_view stream_lease) {
  auto key = runtime_key("claude", workspace_id);
  auto now_ms = now();
  bool found = entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    auto& e = it->second;
    e.turn_leases.erase(std::string(turn_lease));
    e.stream_leases.erase(std::string(stream_lease));
    e.last_used_at_ms = now_ms;
    if (e.has_leases())
      e.refresh_active_work_protection(now_ms);
    else
      entries.erase(it);
    return true;
  });
  if (found) persist_ledger();
}

bool RuntimeManager::sync_claude_runtime_if_source_active(const types::WorkspaceEntry& workspace,
                                                          std::string_view source_lease,
                                                          const std::vector<std::uint32_t>& pids) {
  auto key = runtime_key("claude", workspace.id);
  auto held = [&] {
    return entries_.with([&](const Entries& entries) {
      auto it = entries.find(key);
      return it != entries.end() && it->second.turn_leases.contains(std::string(source_lease));
    });
  };
  if (!held()) return false;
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
  auto pinned = pinned_keys_.get();
  auto now_ms = now();
  entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    // The turn may have ended while the processes were counted.
    if (it == entries.end() || !it->second.turn_leases.contains(std::string(source_lease))) return;
    auto& e = upsert_entry(entries, workspace, "claude", pinned, now_ms);
    if (e.pid != pids.front()) record_identity(e, identity);
    e.pid = pids.front();
    e.wrapper_kind = "claude-cli";
    e.resolved_bin.reset();
    if (!e.started_at_ms) e.started_at_ms = now_ms;
    e.active = true;
    e.starting = e.stopping = false;
    e.error.reset();
    e.clear_exit_facts();
    e.process_diagnostics = diagnostics;
    e.turn_leases.insert(std::string(source_lease));
    e.refresh_active_work_protection(now_ms);
    e.clear_foreground_work();
    e.startup_state = RuntimeStartupState::Ready;
    e.last_recovery_source = std::string(source_lease);
    e.last_guard_state = "ready";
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
  std::uint64_t ttl = static_cast<std::uint64_t>(settings.codex_warm_ttl_seconds) * 1000;
  std::size_t budget = static_cast<std::size_t>(settings.codex_max_hot_runtimes) + settings.codex_max_warm_runtimes;
  std::vector<EvictionOrder> orders;
  std::uint32_t lease_blocked = 0;
  entries_.with([&](Entries& entries) {
    std::vector<Candidate> candidates;
    for (auto& [key, e] : entries) {
      if (e.engine != "codex") continue;
      if (!e.manual_release_requested) {
        e.evict_candidate = false;
        if (e.eviction_reason != "manual-release") e.eviction_reason.reset();
      }
      if (!e.active || e.stopping || e.zombie_suspected || e.error) continue;
      auto idle = now_ms > e.last_used_at_ms ? now_ms - e.last_used_at_ms : 0;
      candidates.push_back(
          {key, e.last_used_at_ms, e.pinned, e.has_active_work(), e.manual_release_requested, idle > ttl});
    }
    std::ranges::stable_sort(candidates, std::greater<>(), &Candidate::last_used_at_ms);
    std::size_t kept = 0;
    for (const auto& c : candidates) {
      auto& e = entries.at(c.key);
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
      if (e.pinned) continue;
      e.evict_candidate = true;
      e.eviction_reason = *reason;
      orders.push_back({e.engine, e.workspace_id, *reason});
    }
  });
  if (lease_blocked > 0) {
    diagnostics_.with([&](RuntimePoolDiagnostics& d) {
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
    for (const auto& [key, e] : entries)
      if (normalize_engine(e.engine) == name && e.pid) pids.push_back(*e.pid);
    return pids;
  });
}

// ---- Commands --------------------------------------------------------------------------

void RuntimeManager::pin_runtime(std::string_view engine, std::string_view workspace_id, bool pinned) {
  auto key = runtime_key(engine, workspace_id);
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
    if (!e.has_leases()) {
      bool idle = !e.foreground_work_state;
      e.evict_candidate = idle;
      e.eviction_reason = idle ? std::string("manual-release") : std::string(kManualReleaseWaiting);
    } else {
      e.evict_candidate = false;
      e.eviction_reason = std::string(kManualReleaseWaiting);
    }
    e.last_used_at_ms = now_ms;
  });
  persist_ledger();
}

void RuntimeManager::note_reconnect_refresh(std::string_view engine, std::string_view workspace_id,
                                            std::string_view source) {
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t now_ms) {
    e.last_recovery_source = std::string(source);
    e.last_guard_state = "reconnect-refresh";
    e.last_probe_failure.reset();
    e.last_probe_failure_source.reset();
    if (!e.error && e.startup_state != RuntimeStartupState::Quarantined) e.startup_state = RuntimeStartupState::Ready;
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
    r.observed_at_ms = context->recorded_at_ms;
    return r;
  }
  r.status = Status::Unknown;
  r.status_source = Source::Runtime;
  r.bounded_reason = "runtime status is not scoped enough to settle the requested turn";
  return r;
}

std::vector<RuntimePoolRow> RuntimeManager::snapshot_rows() { return rows_with(nullptr, true); }

std::vector<RuntimePoolRow> RuntimeManager::rows_with(
    const std::vector<process_diagnostics::ProcessSnapshotRow>* listing, bool list_if_needed) {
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
  entries_.with([&](const Entries& entries) {
    for (const auto& [key, e] : entries)
      if (entry_belongs_in_ledger(e)) ledger.rows.push_back(runtime_pool_row_from_entry(e, now_ms));
  });
  ledger.diagnostics = diagnostics_.get();
  return ledger::ledger_text(ledger);
}

std::string RuntimeManager::ledger_text() { return build_ledger_text(); }

void RuntimeManager::persist_ledger() {
  if (writer_) writer_->request();
}

Status RuntimeManager::flush_ledger() {
  if (!writer_) return {};
  return writer_->flush();
}

void RuntimeManager::orphan_sweep_on_startup(bool enabled) {
  if (!enabled) return;
  auto previous = ledger::read_ledger(ledger_path_);
  if (!previous) return;
  auto d = previous->diagnostics;
  d.last_orphan_sweep_at_ms = now();
  d.orphan_entries_found += static_cast<std::uint32_t>(previous->rows.size());
  std::optional<std::vector<process_diagnostics::ProcessSnapshotRow>> listing;
  if (std::ranges::any_of(previous->rows, [](const RuntimePoolRow& r) { return r.pid.has_value(); }))
    listing = process_diagnostics::snapshot_process_rows();
  for (const auto& row : previous->rows) {
    if (row.process_diagnostics) {
      std::uint64_t sum =
          static_cast<std::uint64_t>(d.startup_orphan_residue_processes) + row.process_diagnostics->node_processes;
      d.startup_orphan_residue_processes =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    }
    if (!row.pid) continue;
    auto outcome = process_diagnostics::terminate_recorded_engine_process(listing ? &*listing : nullptr, row.engine,
                                                                          recorded_identity(row));
    if (!outcome) {
      d.orphan_entries_failed = inc_sat(d.orphan_entries_failed);
      log::warn("[runtime] orphan sweep failed pid={} error={}", *row.pid, outcome.error());
    } else if (outcome->ended) {
      d.orphan_entries_cleaned = inc_sat(d.orphan_entries_cleaned);
      d.force_kill_count = inc_sat(d.force_kill_count);
      log::info("[runtime] orphan sweep ended pid={} engine={} workspace_id={}", *row.pid, row.engine, row.workspace_id);
    }
  }
  diagnostics_.set(std::move(d));
  (void)flush_ledger();
}

// ---- Views -------------------------------------------------------------------------------

std::optional<RuntimeEntry> RuntimeManager::entry(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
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
