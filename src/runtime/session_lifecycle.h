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
#include <vector>

#include "backend/app_server/session.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::engine {
class CliEngine;
}
namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::runtime {
class RuntimeManager;
}

namespace tolvex::runtime::session_lifecycle {

// The application's running Codex sessions by workspace id.
using SessionMap = core::Synchronized<std::map<std::string, std::shared_ptr<backend::app_server::WorkspaceSession>>>;

// Stops one replaced session; Ok or the reason it could not.
using Terminator = std::function<Status(backend::app_server::WorkspaceSession& old_session)>;

// Installs `new_session` for the workspace and stops the one it replaces (its
// shutdown source recorded first). Serialised per workspace: a caller that
// arrives while another replaces waits for it (at most kReplacementWait),
// stops its own new session and uses the leader's. On a failed stop the swap
// is rolled back. `pool` may be null.
Status replace_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                             std::shared_ptr<backend::app_server::WorkspaceSession> new_session,
                                             std::string_view recovery_source, RuntimeManager* pool,
                                             backend::app_server::RuntimeShutdownSource source);
// The same with internal_replacement as the replaced session's source.
Status replace_workspace_session(SessionMap& sessions, const std::string& workspace_id,
                                 std::shared_ptr<backend::app_server::WorkspaceSession> new_session,
                                 std::string_view recovery_source, RuntimeManager* pool);
Status replace_workspace_session_with_terminator(SessionMap& sessions, const std::string& workspace_id,
                                                 std::shared_ptr<backend::app_server::WorkspaceSession> new_session,
                                                 std::string_view recovery_source, RuntimeManager* pool,
                                                 const Terminator& terminator);
// The terminator of a replacement: records the source, ends the child and
// settles the row.
Status terminate_replaced_workspace_session_with_source(backend::app_server::WorkspaceSession& old_session,
                                                        backend::app_server::RuntimeShutdownSource source, RuntimeManager* pool);

// The workspace a session key belongs to: a managed provider's key
// ("codex::<workspace>::<profile>") names its workspace; any other key is the
// workspace id itself.
std::string workspace_of_session_key(std::string_view key);
// The keys of the managed provider sessions of registered workspaces, which a
// settings change stops (the next use starts them with the new settings).
std::vector<std::string> managed_profile_session_keys(SessionMap& sessions,
                                                      const std::function<bool(const std::string&)>& registered);

// Takes the workspace's session out of the map and stops it; without one,
// removes the workspace's Codex row.
Status stop_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                          backend::app_server::RuntimeShutdownSource source, RuntimeManager* pool);

// Marks the session stopped by the application (flag, first source, active
// work), marks its row stopping, ends its child's process group and removes
// the row. `pool` is the pool that keeps the session's row, or null.
Status terminate_workspace_session_with_shutdown_source(backend::app_server::WorkspaceSession& session,
                                                        backend::app_server::RuntimeShutdownSource source, RuntimeManager* pool);

// Ends the child's whole tree (process::terminate_tree, 150 ms of grace);
// answers whether SIGKILL was needed. A child that has already ended needs none.
Result<bool> terminate_workspace_session_process(process::Child& child);

// Stops the workspace's Claude runtime: its row stopping, the session taken
// out, disposed and interrupted, the row removed. Either pointer may be null.
Status stop_claude_workspace_session(RuntimeManager* pool, engine::CliEngine* claude,
                                     const std::string& workspace_id);

// Stops a runtime by engine (normalised: "Claude" stops the Claude runtime,
// anything but "claude" the Codex session).
Status close_runtime(std::string_view engine, const std::string& workspace_id, backend::app_server::RuntimeShutdownSource source,
                     SessionMap& sessions, RuntimeManager* pool, engine::CliEngine* claude);

// ---- Acquiring a runtime ----------------------------------------------------

struct AcquireRequest {
  std::string engine = "codex";
  // The pool's key of the runtime; blank: the workspace id.
  std::string runtime_key;
  std::string source = "ensure-runtime-ready";
  std::string timeout_error = "timed out waiting for concurrent runtime acquire";
  bool automatic_recovery = false;
};

struct AcquireSteps {
  // A healthy running session to reuse, or null; an error ends the acquire.
  std::function<Result<std::shared_ptr<backend::app_server::WorkspaceSession>>()> look_up;
  // The session stored once the new one is installed, without reuse checks;
  // unset: look_up.
  std::function<std::shared_ptr<backend::app_server::WorkspaceSession>()> registered;
  // Ok while the workspace is registered, else the caller's own error.
  std::function<Status()> still_registered;
  // Starts a new session.
  std::function<Result<std::shared_ptr<backend::app_server::WorkspaceSession>>()> spawn;
  // Installs the new session (the replacement, normally).
  std::function<Status(std::shared_ptr<backend::app_server::WorkspaceSession>)> install;
};

// Look, gate, record, spawn, install by replacement, finish the gate's lease
// on every path; automatic recovery retries failed starts with back-off until
// they quarantine. Answers the session in use afterwards.
Result<std::shared_ptr<backend::app_server::WorkspaceSession>> acquire_runtime(RuntimeManager& pool,
                                                                   const types::WorkspaceEntry& workspace,
                                                                   const AcquireRequest& request,
                                                                   const AcquireSteps& steps);

}  // namespace tolvex::runtime::session_lifecycle
