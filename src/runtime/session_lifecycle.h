#pragma once
// The life of a workspace's running Codex session as the application sees it:
// installing a new session in place of the running one, stopping it, and
// ending an agent child, with the runtime pool's rows kept in step.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backend/app_server.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::runtime {
class RuntimeManager;
}

namespace tolvex::runtime::session_lifecycle {

// The application's running Codex sessions by workspace id.
using SessionMap = core::Synchronized<std::map<std::string, std::shared_ptr<backend::WorkspaceSession>>>;

// Installs `new_session` for the workspace and stops the one it replaces (its
// shutdown source recorded first). Serialised per workspace: a caller that
// arrives while another replaces stops its own new session and uses the
// leader's. On a failed stop the swap is rolled back. `pool` may be null.
Status replace_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                             std::shared_ptr<backend::WorkspaceSession> new_session,
                                             std::string_view recovery_source, RuntimeManager* pool,
                                             backend::RuntimeShutdownSource source);

// Takes the workspace's session out of the map and stops it.
Status stop_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                          backend::RuntimeShutdownSource source, RuntimeManager* pool);

// Marks the session stopped by the application (flag, first source, active
// work) and ends its child's process group.
Status terminate_workspace_session_with_shutdown_source(backend::WorkspaceSession& session,
                                                        backend::RuntimeShutdownSource source);

// SIGTERM to the child's group, 150 ms, then SIGKILL; answers whether SIGKILL
// was needed.
Result<bool> terminate_workspace_session_process(process::Child& child);

}  // namespace tolvex::runtime::session_lifecycle
