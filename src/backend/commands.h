#pragma once
// The commands of the agent-program checks (the two doctors, the preview of
// the next Codex launch) and the reload of every connected Codex runtime.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/result.h"
#include "types/json_codec.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"


namespace tolvex::backend {

// The answer of a reload: {"status", "stage", "restartedSessions", "message"}
// in that order; read back from the daemon with the first three required.
struct CodexRuntimeReloadResult {
  std::string status = "applied";
  std::string stage;  // "swapped" or "noop"
  std::uint64_t restarted_sessions = 0;
  std::optional<std::string> message;
};

struct BackendCommandDeps {
  // The saved settings and the registered workspaces as they are now.
  std::function<Result<types::AppSettings>()> settings;
  std::function<Result<storage::WorkspaceMap>()> workspaces;
  command_registry::RemoteLink remote;
  // Restarts the program's connected Codex sessions
  // (runtime::reload_codex_runtime_config_local over its maps and spawner).
  std::function<Result<CodexRuntimeReloadResult>()> reload;
};

// codex_doctor, claude_doctor, codex_preview_launch_profile and
// reload_codex_runtime_config.
Status register_backend(command_registry::Binder& binder, BackendCommandDeps deps);

}  // namespace tolvex::backend

TOLVEX_DECLARE_RECORD(tolvex::backend::CodexRuntimeReloadResult);
