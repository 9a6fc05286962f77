/*
 * Starts, replaces and stops the process behind a workspace's session while keeping the session
 * map, the child process and the pool's row in step. Starting loops through reuse, the pool's
 * gate, spawn and install until it has a session or an error. Replacement puts the new session in
 * the map before it stops the old one, and with a pool one leader per workspace does so while
 * later callers wait. Codex stops set the shutdown flag and source on the session before its child
 * is signalled, so whatever sees the process end can already read them.
 */
#include "runtime/session_lifecycle.h"

#include <variant>

#include "core/log.h"
#include "core/process.h"
#include "engine/cli_engine.h"
#include "runtime/identity.h"
#include "runtime/process_diagnostics.h"
#include "runtime/runtime_manager.h"
#include "types/workspace.h"

namespace tolvex::runtime::session_lifecycle {
namespace {

using backend::app_server::RuntimeShutdownSource;
using backend::app_server::WorkspaceSession;

// Runs on scope exit, exceptions included.
template <class F>
struct OnExit {
  F fn;
  ~OnExit() { fn(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

// Works on the child inside with_child. A session without a child counts as a stop that needed no
// force, so the result is false and not an error.
Result<bool> terminate_child_of(WorkspaceSession& session) {
  return session.with_child([](std::unique_ptr<process::Child>& child) -> Result<bool> {
    if (!child) return false;
    return terminate_workspace_session_process(*child);
  });
}

}  // namespace

// False means the tree ended within the grace period, true that a kill was needed, and an error
// that some process is still alive after it.
Result<bool> terminate_workspace_session_process(process::Child& child) {
  auto ended = process::terminate_tree(child, process_diagnostics::kTerminateGrace.get());
  if (!ended.all_gone) return Err("Failed to kill process: its process tree outlived SIGKILL");
  return ended.kill_needed;
}

Status terminate_workspace_session_with_shutdown_source(WorkspaceSession& session, RuntimeShutdownSource source,
                                                        RuntimeManager* pool) {
  session.shutdown_requested.store(true);
  session.record_shutdown_source(source);
  if (pool) {
    std::optional<std::uint64_t> started = session.started_at_ms();
    if (pool->has_active_work_protection_for_session("codex", session.runtime_key(), started, session.process_id()))
      session.active_work_at_shutdown.store(true);
    pool->record_stopping(session.runtime_key(), "codex");
  }
  // A failed stop returns here, before record_removed, so the row of a process that may still run
  // is not dropped.
  auto forced = TRY(terminate_child_of(session));
  if (pool) {
    if (forced) pool->note_force_kill_for_runtime(session.runtime_key(), "codex");
    pool->record_removed(session.runtime_key(), "codex");
  }
  return {};
}

// Reports neither stopping nor removed: by now the workspace's row describes the new session, and
// those calls would act on that row. Only the end of the replacement is noted.
Status terminate_replaced_workspace_session_with_source(WorkspaceSession& old_session, RuntimeShutdownSource source,
                                                        RuntimeManager* pool) {
  old_session.shutdown_requested.store(true);
  old_session.record_shutdown_source(source);
  auto forced = TRY(terminate_child_of(old_session));
  if (pool) {
    if (forced) pool->note_force_kill_for_runtime(old_session.runtime_key(), "codex");
    pool->note_replacement_settled(old_session.runtime_key());
  }
  return {};
}

Status replace_workspace_session_with_terminator(SessionMap& sessions, const std::string& workspace_id,
                                                 std::shared_ptr<WorkspaceSession> new_session,
                                                 std::string_view recovery_source, RuntimeManager* pool,
                                                 const Terminator& terminator) {
  // Copies new_session into the slot and hands back what was there, so the old session outlives
  // the map access and can be stopped outside it. A missing key gives an empty slot, hence a null
  // old session.
  auto swap_in = [&] {
    return sessions.with([&](auto& map) {
      auto& slot = map[workspace_id];
      return std::exchange(slot, new_session);
    });
  };
  // With no pool there is no gate and no rollback: the terminator's error is returned while the
  // new session stays in the map.
  if (!pool) {
    auto old = swap_in();
    if (old && old != new_session) return terminator(*old);
    return {};
  }

  auto gate = pool->begin_replacement("codex", workspace_id);
  if (auto* wakeup = std::get_if<std::shared_ptr<core::Latch>>(&gate)) {
    pool->note_guard_event(workspace_id, "codex", recovery_source, "replacement-waiter");
    bool settled = (*wakeup)->wait(core::Deadline::after(kReplacementWait.get()));
    bool has_session = sessions.with([&](auto& map) { return map.contains(workspace_id); });
    // The caller's own session gives way to the leader's. It was never
    // installed, so the workspace's row (the leader's) stays as it is.
    new_session->shutdown_requested.store(true);
    new_session->record_shutdown_source(RuntimeShutdownSource::internal_replacement);
    // Ended on a timeout too, which is why both checks come after it. On success the workspace's
    // session is the one in the map, not the one passed in, so the caller has to look it up again.
    TRY(terminate_child_of(*new_session));
    if (!settled) return Errf("timed out waiting for the runtime replacement of workspace {}", workspace_id);
    if (!has_session) return Errf("replacement settled without an active runtime for workspace {}", workspace_id);
    return {};
  }

  auto token = std::get<RuntimeReplacementToken>(gate);
  // Opens the gate on each return below, rollback included; without it, waiters would sit out
  // their full timeout. It is declared after token, which it refers to, and so runs before token
  // is destroyed.
  OnExit release{[&] { pool->finish_replacement(token); }};
  pool->note_guard_event(workspace_id, "codex", recovery_source, "replacement-leader");
  auto old = swap_in();
  // A first install, or the same session again, leaves nothing to stop.
  if (!old || old == new_session) {
    pool->record_ready(*new_session, recovery_source);
    return {};
  }
  pool->note_replacement_started(*new_session, recovery_source);
  auto stopped = terminator(*old);
  if (stopped) {
    pool->record_ready(*new_session, recovery_source);
    return {};
  }

  // The old session would not stop: put it back and end the new one.
  sessions.with([&](auto& map) {
    // The map was not held while the terminator ran, so the slot may have been erased or refilled
    // since. The old session goes back only where the new one still sits.
    auto it = map.find(workspace_id);
    if (it != map.end() && it->second == new_session) it->second = old;
  });
  new_session->shutdown_requested.store(true);
  new_session->record_shutdown_source(RuntimeShutdownSource::internal_replacement);
  // Kept rather than passed through TRY, because a failure here has to be reported together with
  // the failed stop.
  auto rolled_back = terminate_child_of(*new_session);
  if (!rolled_back)
    return Errf("failed to stop replaced workspace session for {}: {}; replacement rollback failed: {}", workspace_id,
                stopped.error(), rolled_back.error());
  if (*rolled_back) pool->note_force_kill_for_runtime(workspace_id, "codex");
  pool->record_ready(*old, "replacement-rollback");
  return Errf("failed to stop replaced workspace session for {}: {}", workspace_id, stopped.error());
}

Status replace_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                             std::shared_ptr<WorkspaceSession> new_session,
                                             std::string_view recovery_source, RuntimeManager* pool,
                                             RuntimeShutdownSource source) {
  // The lambda may capture by reference since the terminator runs only within this call. The given
  // source marks the old session; a rolled-back new one gets internal_replacement instead.
  return replace_workspace_session_with_terminator(
      sessions, workspace_id, std::move(new_session), recovery_source, pool,
      [&](WorkspaceSession& old) { return terminate_replaced_workspace_session_with_source(old, source, pool); });
}

Status replace_workspace_session(SessionMap& sessions, const std::string& workspace_id,
                                 std::shared_ptr<WorkspaceSession> new_session, std::string_view recovery_source,
                                 RuntimeManager* pool) {
  return replace_workspace_session_with_source(sessions, workspace_id, std::move(new_session), recovery_source, pool,
                                               RuntimeShutdownSource::internal_replacement);
}

// Splits at the last separator, so "codex::a::b::c" gives "a::b". A key without the prefix, with
// nothing after the workspace ("codex::a") or with an empty workspace comes back whole, which
// callers read as not being a profile key.
std::string workspace_of_session_key(std::string_view key) {
  constexpr std::string_view kPrefix = "codex::";
  if (!key.starts_with(kPrefix)) return std::string(key);
  auto rest = key.substr(kPrefix.size());
  auto split = rest.rfind("::");
  if (split == std::string_view::npos || split == 0) return std::string(key);
  return std::string(rest.substr(0, split));
}

// Collects copies of the keys, so the caller can stop those sessions, which erases from the map,
// after the walk. The registered callback runs inside the map access and must not reach back into
// sessions.
std::vector<std::string> managed_profile_session_keys(SessionMap& sessions,
                                                      const std::function<bool(const std::string&)>& registered) {
  std::vector<std::string> keys;
  sessions.with([&](const auto& map) {
    for (const auto& [key, session] : map) {
      auto workspace = workspace_of_session_key(key);
      if (workspace != key && registered(workspace)) keys.push_back(key);
    }
  });
  return keys;
}

Status stop_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                          RuntimeShutdownSource source, RuntimeManager* pool) {
  std::shared_ptr<WorkspaceSession> old;
  sessions.with([&](auto& map) {
    if (auto it = map.find(workspace_id); it != map.end()) {
      // Taken out of the map first, so lookups no longer find the session while its process is
      // being stopped outside the map access.
      old = std::move(it->second);
      map.erase(it);
    }
  });
  if (!old) {
    // Clears a row that may remain although no session is in the map.
    if (pool) pool->record_removed(workspace_id, "codex");
    return {};
  }
  return terminate_workspace_session_with_shutdown_source(*old, source, pool);
}

Status stop_claude_workspace_session(RuntimeManager* pool, engine::CliEngine* claude,
                                     const std::string& workspace_id) {
  if (pool) pool->record_stopping(workspace_id, "claude");
  if (claude) {
    // Only a failure held inside the result stops here, leaving the row unremoved; an empty outer
    // result passes as nothing to interrupt.
    if (auto interrupted = claude->remove(workspace_id); interrupted && !*interrupted)
      return *interrupted;
  }
  if (pool) pool->record_removed(workspace_id, "claude");
  return {};
}

// Any engine name that does not normalize to "claude" takes the Codex path. The source is not used
// for Claude.
Status close_runtime(std::string_view engine, const std::string& workspace_id, RuntimeShutdownSource source,
                     SessionMap& sessions, RuntimeManager* pool, engine::CliEngine* claude) {
  if (identity::normalize_engine(engine) == "claude") return stop_claude_workspace_session(pool, claude, workspace_id);
  return stop_workspace_session_with_source(sessions, workspace_id, source, pool);
}

Result<std::shared_ptr<WorkspaceSession>> acquire_runtime(RuntimeManager& pool, const types::WorkspaceEntry& workspace,
                                                          const AcquireRequest& request, const AcquireSteps& steps) {
  const std::string& key = request.runtime_key.empty() ? workspace.id : request.runtime_key;
  for (;;) {
    std::shared_ptr<WorkspaceSession> reused;
    // Looked up again on each round: after a retry, the session another caller has just started is
    // found here instead of being started twice.
    if (steps.look_up) reused = TRY(steps.look_up());
    if (reused) {
      pool.touch(key, request.engine);
      pool.record_recovery_success(request.engine, key);
      return reused;
    }
    auto outcome = TRY(pool.begin_runtime_acquire_or_retry(request.engine, key, request.source,
                                                           request.timeout_error, request.automatic_recovery));
    auto* lease = std::get_if<RuntimeAcquireLease>(&outcome);
    if (!lease) continue;

    Result<std::shared_ptr<WorkspaceSession>> started = Err("runtime start did not run");
    std::string failure;
    {
      // The scope ends before the recovery calls below, so the gate is not held during a back-off,
      // and an early return from TRY releases it as well.
      OnExit finish{[&] { pool.finish_runtime_acquire(*lease); }};
      // Asked once the gate is won, because the workspace may have gone during the wait. An error
      // here records neither a start nor a failure.
      if (steps.still_registered) TRY(steps.still_registered());
      pool.record_starting(workspace, request.engine, request.source);
      started = steps.spawn();
      if (!started) {
        failure = started.error();
        pool.record_failure(workspace, request.engine, failure, request.source);
      } else {
        auto installed = steps.install ? steps.install(*started) : Status{};
        if (!installed) failure = installed.error();
      }
    }
    if (failure.empty()) {
      pool.record_recovery_success(request.engine, key);
      // Install may have lost a replacement to another leader, in which case the session started
      // here has already been ended. The registered one is therefore preferred, and a failed
      // lookup falls back to the started one.
      std::shared_ptr<WorkspaceSession> in_use;
      if (steps.registered) {
        in_use = steps.registered();
      } else if (steps.look_up) {
        auto looked = steps.look_up();
        if (looked) in_use = *looked;
      }
      return in_use ? in_use : *started;
    }
    if (!request.automatic_recovery) return Err(failure);
    // Returns success when another round may be tried; its error is what ends repeated automatic
    // starts, as the loop keeps no count of its own.
    TRY(pool.record_recovery_failure_with_backoff(request.engine, key, request.source, failure));
  }
}

}  // namespace tolvex::runtime::session_lifecycle
