#pragma once
// The pool's front-end commands, over a view of the application state the
// program hands in. Always on the local pool, in remote mode too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_server/session.h"
#include "core/result.h"
#include "runtime/session_lifecycle.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::runtime {

class RuntimeManager;

// What the pool's commands read of the application: each call asks anew, so a
// pool or an engine that arrives after registration is seen.
struct RuntimeStateView {
  // The pool; null while there is none.
  std::function<std::shared_ptr<RuntimeManager>()> pool;
  // The application's sessions.
  std::function<session_lifecycle::SessionMap&()> sessions;
  // The Claude engine; null without one.
  std::function<engine::CliEngine*()> claude;
  // The saved settings as they are now.
  std::function<types::AppSettings()> settings;
  // A registered workspace; nullopt when the id is not registered.
  std::function<std::optional<types::WorkspaceEntry>(const std::string&)> workspace;
};

struct RuntimeCommandDeps {
  // Null while the application state is not loaded.
  std::shared_ptr<const RuntimeStateView> state;
  // Makes sure the workspace's Codex runtime runs, through the pool's gate
  // (source "ensure-runtime-ready"). The Codex session service sets it; unset,
  // ensure_runtime_ready answers that the service is not available.
  std::function<Status(const types::WorkspaceEntry&)> ensure_codex_session;
};

// get_runtime_pool_snapshot, mutate_runtime_pool, note_web_service_reconnected,
// ensure_runtime_ready and query_turn_reconciliation_status.
Status register_runtime(command_registry::Binder& binder, RuntimeCommandDeps deps);

}  // namespace tolvex::runtime
