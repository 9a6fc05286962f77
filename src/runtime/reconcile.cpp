/*
 * Ends runtimes that the pool has marked for eviction, reclaims codex children that nothing
 * accounts for, and takes everything down at application exit. ReconcileLoop repeats a given pass:
 * a timer fires on the scheduler, the pass runs on the blocking pool, and its end arms the next
 * timer. The loop's stopped_ and task_ are shared between those threads and guarded by mutex_.
 */
#include "runtime/reconcile.h"

#include <algorithm>

#include "core/executor.h"
#include "core/log.h"
#include "engine/cli_engine.h"
#include "runtime/identity.h"
#include "runtime/process_diagnostics.h"
#include "runtime/runtime_manager.h"
#include "types/app_settings.h"

namespace tolvex::runtime {

using backend::app_server::RuntimeShutdownSource;

Status evict_workspace_session(const PoolParts& parts, std::string_view engine, const std::string& workspace_id,
                               RuntimeShutdownSource source) {
  if (identity::normalize_engine(engine) == "claude")
    return session_lifecycle::stop_claude_workspace_session(&parts.pool, parts.claude, workspace_id);
  std::shared_ptr<backend::app_server::WorkspaceSession> session;
  parts.sessions.with([&](auto& map) {
    if (auto it = map.find(workspace_id); it != map.end()) {
      // Taken out of the map before it is terminated, so no later lookup finds a session that is
      // going down, and the slow shutdown runs outside this callback.
      session = std::move(it->second);
      map.erase(it);
    }
  });
  // No session is not an error: the pool is still told of the removal, so its record does not
  // linger.
  if (!session) {
    parts.pool.record_removed(workspace_id, "codex");
    return {};
  }
  return session_lifecycle::terminate_workspace_session_with_shutdown_source(*session, source, &parts.pool);
}

namespace {

std::vector<std::uint32_t> session_pids(session_lifecycle::SessionMap& sessions) {
  return sessions.with([](const auto& map) {
    std::vector<std::uint32_t> pids;
    for (const auto& [id, session] : map)
      if (session && session->process_id()) pids.push_back(*session->process_id());
    return pids;
  });
}

}  // namespace

void run_reconcile_cycle(const PoolParts& parts, const types::AppSettings& settings) {
  // Evictions go first, so the reclaim step reads the pool as they left it.
  evict_marked_runtimes(parts, parts.pool.reconcile_pool(settings));
  reclaim_untracked_codex_roots(parts);
}

void evict_marked_runtimes(const PoolParts& parts, const std::vector<EvictionOrder>& orders) {
  for (const auto& order : orders) {
    // Asked again for each order, since ending the earlier ones takes time and a runtime may have
    // come into use since it was marked.
    if (!parts.pool.can_evict(order.engine, order.workspace_id)) {
      parts.pool.note_coordinator_abort();
      continue;
    }
    auto source = order.reason == "manual-release" ? RuntimeShutdownSource::manual_release
                                                   : RuntimeShutdownSource::idle_eviction;
    if (auto st = evict_workspace_session(parts, order.engine, order.workspace_id, source); !st)
      log::debug("[runtime] eviction failed workspace_id={} error={}", order.workspace_id, st.error());
    log::info("[runtime] evicted engine={} workspace_id={} reason={}", order.engine, order.workspace_id, order.reason);
  }
}

void reclaim_untracked_codex_roots(const PoolParts& parts) {
  if (!parts.pool.tracked_engine_pids("codex").empty() || parts.pool.acquire_in_flight("codex")) return;
  // A child the program is starting is never reclaimed, nor one a session
  // holds, registered or not (add_workspace, clone and worktree add register
  // after their handshake, and take no acquire gate).
  auto before = backend::app_server::codex_children_in_use();
  if (before.starting > 0) return;
  auto held = session_pids(parts.sessions);
  held.insert(held.end(), before.session_pids.begin(), before.session_pids.end());
  auto roots = process_diagnostics::current_host_untracked_engine_roots("codex", held);
  // A start that began while the table was read may own one of these.
  auto after = backend::app_server::codex_children_in_use();
  // starts_begun catches a start that both began and finished meanwhile: starting is 0 both times,
  // but the count went from, say, 4 to 5. The roots are then left for a later cycle.
  if (after.starts_begun != before.starts_begun || after.starting > 0) return;
  for (auto pid : roots) {
    auto ended = process_diagnostics::terminate_pid_tree(pid);
    if (!ended || !ended->ended) continue;
    parts.pool.note_force_kill();
    log::warn("[runtime] reclaimed untracked host codex root pid={} during reconcile", pid);
  }
}

void shutdown_managed_runtimes(const PoolParts& parts) {
  // Comes first, so that a reconcile tick from now on sees the request and stops its loop.
  parts.pool.request_shutdown();
  auto drained = parts.sessions.with([](auto& map) {
    std::vector<std::shared_ptr<backend::app_server::WorkspaceSession>> out;
    for (auto& [id, session] : map)
      if (session) out.push_back(std::move(session));
    map.clear();
    return out;
  });
  for (const auto& session : drained) {
    (void)session_lifecycle::terminate_workspace_session_with_shutdown_source(*session, RuntimeShutdownSource::app_exit,
                                                                              &parts.pool);
  }
  if (parts.claude) {
    for (const auto& workspace_id : parts.claude->list()) {
      if (auto session = parts.claude->find(workspace_id)) (void)session->interrupt();
      parts.pool.record_removed(workspace_id, "claude");
    }
  }
  // The held list is empty because the sessions were ended above: every codex root directly under
  // this process is now a leftover.
  for (auto pid : process_diagnostics::current_host_untracked_engine_roots("codex", {})) {
    auto ended = process_diagnostics::terminate_pid_tree(pid);
    if (ended && ended->ended) parts.pool.note_force_kill();
  }
  parts.pool.note_shutdown();
  (void)parts.pool.flush_ledger();
}

ReconcileLoop::ReconcileLoop(core::Scheduler& scheduler, std::weak_ptr<RuntimeManager> pool, std::function<void()> pass)
    : scheduler_(scheduler), pool_(std::move(pool)), pass_(std::move(pass)) {}

ReconcileLoop::~ReconcileLoop() { stop(); }

std::shared_ptr<ReconcileLoop> ReconcileLoop::start(core::Scheduler& scheduler, std::weak_ptr<RuntimeManager> pool,
                                                    std::function<void()> pass) {
  std::shared_ptr<ReconcileLoop> loop(new ReconcileLoop(scheduler, std::move(pool), std::move(pass)));
  // Cannot move into the constructor: weak_from_this is empty until a shared_ptr owns the loop.
  loop->schedule();
  // A pass in flight holds the loop, so the loop may outlive its owner's
  // handle and the scheduler. Letting go of the handle stops the loop, before
  // the scheduler goes.
  struct Stopper {
    explicit Stopper(std::shared_ptr<ReconcileLoop> l) : loop(std::move(l)) {}
    ~Stopper() { loop->stop(); }
    std::shared_ptr<ReconcileLoop> loop;
  };
  auto stopper = std::make_shared<Stopper>(loop);
  // This handle points at the loop but owns the Stopper, so dropping its last copy calls stop()
  // even while a pass still holds the loop.
  return std::shared_ptr<ReconcileLoop>(stopper, loop.get());
}

void ReconcileLoop::stop() {
  core::ScheduledTask task;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    task = std::move(task_);
  }
  // Cancelled after mutex_ is released, so a tick that needs the lock is not held up. A pass in
  // flight is not waited for.
  task.cancel();
}

bool ReconcileLoop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// The stopped_ test and the arming share one lock, so stop() either finds the task to cancel or
// prevents it. Each timer is armed after the previous pass ends, so passes never overlap.
void ReconcileLoop::schedule() {
  std::weak_ptr<ReconcileLoop> weak = weak_from_this();
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  task_ = scheduler_.after("runtime.reconcile", kReconcilePeriod.get(), [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void ReconcileLoop::tick() {
  auto pool = pool_.lock();
  if (!pool || pool->shutdown_requested()) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    return;
  }
  // The pass blocks on processes and signals; the scheduler thread does not.
  auto self = shared_from_this();
  bool posted = core::blocking_pool().post([self] {
    try {
      self->pass_();
    } catch (const std::exception& e) {
      // A failed pass is logged and still counted, and the next one is armed as usual.
      log::warn("[runtime] reconcile pass failed: {}", e.what());
    }
    self->passes_.fetch_add(1);
    self->schedule();
  });
  // Without a posted pass nothing would call schedule() again, so the loop is marked as stopped.
  if (!posted) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
}

}  // namespace tolvex::runtime
