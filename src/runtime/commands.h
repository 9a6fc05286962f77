#pragma once
// The pool's front-end commands and its work over the application state: the
// reconcile pass and loop, closing a runtime, and the exit clean-up. Always on
// the local pool, in remote mode too.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/app_server/session.h"
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::core {
class Scheduler;
}
namespace tolvex::state {
class AppState;
}
namespace tolvex::types {
struct AppSettings;
struct WorkspaceEntry;
}

namespace tolvex::runtime {

class ReconcileLoop;

struct RuntimeCommandDeps {
  std::shared_ptr<state::AppState> state;
  // Makes sure the workspace's Codex runtime runs, through the pool's gate
  // (source "ensure-runtime-ready"). The Codex session service sets it; unset,
  // ensure_runtime_ready answers that the service is not available.
  std::function<Status(state::AppState&, const types::WorkspaceEntry&)> ensure_codex_session;
};

// get_runtime_pool_snapshot, mutate_runtime_pool, note_web_service_reconnected,
// ensure_runtime_ready and query_turn_reconciliation_status.
Status register_runtime(command_registry::Binder& binder, RuntimeCommandDeps deps);

// One reconcile pass over the state's pool with these settings; nothing
// without a pool.
void run_reconcile_cycle(state::AppState& state, const types::AppSettings& settings);

// Stops the runtime of (engine, workspace) with the shutdown source.
Status close_runtime(std::string_view engine, const std::string& workspace_id, backend::app_server::RuntimeShutdownSource source,
                     state::AppState& state);

// The exit clean-up of the managed runtimes (the pool's shutdown flag, the
// sessions ended, the ledger written). Nothing without a pool.
void shutdown_managed_runtimes(state::AppState& state);

// The reconcile loop of the desktop: every period, a pass with a copy of the
// settings, holding the state weakly. Stop it before the scheduler goes.
std::shared_ptr<ReconcileLoop> start_reconcile_loop(core::Scheduler& scheduler,
                                                    const std::shared_ptr<state::AppState>& state);

}  // namespace tolvex::runtime
