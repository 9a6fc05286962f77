#pragma once
// The life of a workspace's running Codex session as the application sees it:
// installing a new session in place of the running one, stopping it, and
// ending an agent child, with the runtime pool's rows kept in step; and the
// one calling order by which a caller acquires a runtime through the pool's
// gate.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backend/app_server.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::engine::claude {
class ClaudeSessionManager;
}
namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::runtime {
class RuntimeManager;
}

namespace tolvex::runtime::session_lifecycle {

// The application's running Codex sessions by workspace id.
using SessionMap = core::Synchronized<std::map<std::string, std::shared_ptr<backend::WorkspaceSession>>>;

// Stops one replaced session; Ok or the reason it could not.
using Terminator = std::function<Status(backend::WorkspaceSession& old_session)>;

// Installs `new_session` for the workspace and stops the one it replaces (its
// shutdown source recorded first). Serialised per workspace: a caller that
// arrives while another replaces waits for it (at most kReplacementWait),
// stops its own new session and uses the leader's. On a failed stop the swap
// is rolled back. `pool` may be null.
Status replace_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                             std::shared_ptr<backend::WorkspaceSession> new_session,
                                             std::string_view recovery_source, RuntimeManager* pool,
                                             backend::RuntimeShutdownSource source);
// The same with internal_replacement as the replaced session's source.
Status replace_workspace_session(SessionMap& sessions, const std::string& workspace_id,
                                 std::shared_ptr<backend::WorkspaceSession> new_session,
                                 std::string_view recovery_source, RuntimeManager* pool);
Status replace_workspace_session_with_terminator(SessionMap& sessions, const std::string& workspace_id,
                                                 std::shared_ptr<backend::WorkspaceSession> new_session,
                                                 std::string_view recovery_source, RuntimeManager* pool,
                                                 const Terminator& terminator);
// The terminator of a replacement: records the source, ends the child and
// settles the row.
Status terminate_replaced_workspace_session_with_source(backend::WorkspaceSession& old_session,
                                                        backend::RuntimeShutdownSource source, RuntimeManager* pool);

// Takes the workspace's session out of the map and stops it; without one,
// removes the workspace's Codex row.
Status stop_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                          backend::RuntimeShutdownSource source, RuntimeManager* pool);

// Marks the session stopped by the application (flag, first source, active
// work), marks its row stopping, ends its child's process group and removes
// the row. The pool is the one attached to the session.
Status terminate_workspace_session_with_shutdown_source(backend::WorkspaceSession& session,
                                                        backend::RuntimeShutdownSource source);

// Ends the child's whole tree (process::terminate_tree, 150 ms of grace);
// answers whether SIGKILL was needed. A child that has already ended needs none.
Result<bool> terminate_workspace_session_process(process::Child& child);

// Stops the workspace's Claude runtime: its row stopping, the session taken
// out, disposed and interrupted, the row removed. Either pointer may be null.
Status stop_claude_workspace_session(RuntimeManager* pool, engine::claude::ClaudeSessionManager* claude,
                                     const std::string& workspace_id);

// Stops a runtime by engine (normalised: "Claude" stops the Claude runtime,
// anything but "claude" the Codex session).
Status close_runtime(std::string_view engine, const std::string& workspace_id, backend::RuntimeShutdownSource source,
                     SessionMap& sessions, RuntimeManager* pool, engine::claude::ClaudeSessionManager* claude);

// ---- Acquiring a runtime ----------------------------------------------------

struct AcquireRequest {
  std::string engine = "codex";
  std::string source = "ensure-runtime-ready";
  std::string timeout_error = "timed out waiting for concurrent runtime acquire";
  bool automatic_recovery = false;
};

struct AcquireSteps {
  // A healthy running session to reuse, or null.
  std::function<std::shared_ptr<backend::WorkspaceSession>()> look_up;
  // Ok while the workspace is registered, else the caller's own error.
  std::function<Status()> still_registered;
  // Starts a new session.
  std::function<Result<std::shared_ptr<backend::WorkspaceSession>>()> spawn;
  // Installs the new session (the replacement, normally).
  std::function<Status(std::shared_ptr<backend::WorkspaceSession>)> install;
};

// Look, gate, record, spawn, install by replacement, finish the gate's lease
// on every path; automatic recovery retries failed starts with back-off until
// they quarantine. Answers the session in use afterwards.
Result<std::shared_ptr<backend::WorkspaceSession>> acquire_runtime(RuntimeManager& pool,
                                                                   const types::WorkspaceEntry& workspace,
                                                                   const AcquireRequest& request,
                                                                   const AcquireSteps& steps);

}  // namespace tolvex::runtime::session_lifecycle
