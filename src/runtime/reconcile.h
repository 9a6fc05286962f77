#pragma once
// The pool's periodic pass: marks the Codex runtimes that must go under the
// hot + warm budget and the time-to-live, evicts them, and reclaims Codex
// children of this application that nothing tracks; and the exit clean-up of
// the managed runtimes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "runtime/session_lifecycle.h"

namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::runtime {

class RuntimeManager;
struct EvictionOrder;

inline const core::NamedTimeout kReconcilePeriod{"runtime.reconcile_period", std::chrono::seconds(15)};

// What the pass and the exit clean-up act on: the application's sessions,
// its pool and the Claude engine (may be null).
struct PoolParts {
  session_lifecycle::SessionMap& sessions;
  RuntimeManager& pool;
  engine::CliEngine* claude = nullptr;
};

// Ends one runtime by the pass's decision: the Claude runtime through its stop,
// a Codex session through its termination (which removes its row), or only
// the row when no session runs.
Status evict_workspace_session(const PoolParts& parts, std::string_view engine, const std::string& workspace_id,
                               backend::app_server::RuntimeShutdownSource source);

// One pass: marking (RuntimeManager::reconcile_pool), eviction, reclaim.
// Reports nothing.
void run_reconcile_cycle(const PoolParts& parts, const types::AppSettings& settings);
// The eviction phase: each order in turn, unless its runtime gained work or a
// pin since it was marked (counted as a coordinator abort).
void evict_marked_runtimes(const PoolParts& parts, const std::vector<EvictionOrder>& orders);
// The reclaim phase: while the pool tracks no Codex process and starts none,
// ends Codex children of this application that no session holds.
void reclaim_untracked_codex_roots(const PoolParts& parts);

// The exit clean-up of the managed runtimes: the pool's shutdown flag, every
// Codex session ended (app_exit), the Claude sessions interrupted and their
// rows removed, untracked Codex children ended, the shutdown noted and the
// ledger written before it returns.
void shutdown_managed_runtimes(const PoolParts& parts);

// The periodic pass: sleeps a period, runs one pass on the blocking pool, and
// sleeps again only after it ended. Ends at the first wake-up after the pool's
// shutdown flag is set, or with stop().
class ReconcileLoop : public std::enable_shared_from_this<ReconcileLoop> {
 public:
  // `pass` runs one pass; the loop holds the pool weakly. Letting go of the
  // handle returned stops the loop (a pass under way finishes).
  static std::shared_ptr<ReconcileLoop> start(core::Scheduler& scheduler, std::weak_ptr<RuntimeManager> pool,
                                              std::function<void()> pass);
  ~ReconcileLoop();
  void stop();
  bool stopped() const;
  std::uint64_t passes() const { return passes_.load(); }

 private:
  ReconcileLoop(core::Scheduler& scheduler, std::weak_ptr<RuntimeManager> pool, std::function<void()> pass);
  void schedule();
  void tick();

  core::Scheduler& scheduler_;
  std::weak_ptr<RuntimeManager> pool_;
  std::function<void()> pass_;
  mutable std::mutex mutex_;
  core::ScheduledTask task_;
  bool stopped_ = false;
  std::atomic<std::uint64_t> passes_{0};
};

}  // namespace tolvex::runtime
