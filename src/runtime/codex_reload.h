#pragma once
// Restarting every connected Codex runtime with the current settings: new
// children first, swapped in only when all started.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/commands.h"
#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::core {
class Scheduler;
}
namespace tolvex::event_sink {
class EventSink;
class FrontendEmitter;
}
namespace tolvex::backend::app_server {
class WorkspaceSession;
}

namespace tolvex::runtime {

class RuntimeManager;
using backend::CodexRuntimeReloadResult;
using backend::app_server::WorkspaceSession;

// What a reload works on: the program's maps, settings, its reload lock and
// the pool (may be null).
struct CodexReloadTargets {
  core::Synchronized<storage::WorkspaceMap>& workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<WorkspaceSession>>>& sessions;
  core::Synchronized<types::AppSettings>& settings;
  std::mutex& reload_lock;
  runtime::RuntimeManager* pool = nullptr;
};

// Starts a new session for a connected workspace with the current settings.
using ReloadSpawner = std::function<Result<std::shared_ptr<WorkspaceSession>>(
    const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent, const types::AppSettings& settings)>;

// The arguments and Codex home of the workspace (its own, a worktree's
// parent's, else the application's) and a new sink from make_sink; the
// handshake reports `client_version` when given, else the codex program's own.
ReloadSpawner default_reload_spawner(std::function<std::shared_ptr<event_sink::EventSink>()> make_sink,
                                     std::optional<std::string> client_version = std::nullopt);

// The desktop's sinks: each new session's events go to `emitter` through the
// batching sink flushed on `scheduler` (direct without one, or when the
// environment switches batching off).
std::function<std::shared_ptr<event_sink::EventSink>()> program_event_sinks(
    std::shared_ptr<event_sink::FrontendEmitter> emitter, core::Scheduler* scheduler);

// The desktop's spawner: each new session's events go to `emitter` through
// the batching sink flushed on `scheduler` (direct without one, or when the
// environment switches batching off), and the session reports to `pool` (may
// be null) from its first message on.
ReloadSpawner program_session_spawner(std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                      std::shared_ptr<runtime::RuntimeManager> pool, core::Scheduler* scheduler);

// Starts a new child for every connected workspace, and only when all started
// swaps them in (the old ones stopped as a settings restart). A failed start
// stops the new children started before it and leaves the old ones serving.
Result<CodexRuntimeReloadResult> reload_codex_runtime_config_local(const CodexReloadTargets& targets,
                                                                   const ReloadSpawner& spawn);

}  // namespace tolvex::runtime
