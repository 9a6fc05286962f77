#include "runtime/session_lifecycle.h"

// First form: swaps and stops without the pool's rows or gates.

namespace tolvex::runtime::session_lifecycle {

Result<bool> terminate_workspace_session_process(process::Child& child) {
  bool forced = false;
  if (!child.exited()) {
    child.terminate({.first_signal = SIGTERM, .grace = std::chrono::milliseconds(150)});
    forced = true;
  }
  return forced;
}

Status terminate_workspace_session_with_shutdown_source(backend::WorkspaceSession& session,
                                                        backend::RuntimeShutdownSource source) {
  session.shutdown_requested.store(true);
  session.record_shutdown_source(source);
  return session.with_child([](std::unique_ptr<process::Child>& child) -> Status {
    if (!child) return {};
    auto done = terminate_workspace_session_process(*child);
    if (!done) return Err(done.error());
    return {};
  });
}

Status replace_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                             std::shared_ptr<backend::WorkspaceSession> new_session,
                                             std::string_view, RuntimeManager*,
                                             backend::RuntimeShutdownSource source) {
  std::shared_ptr<backend::WorkspaceSession> old;
  sessions.with([&](auto& map) {
    auto& slot = map[workspace_id];
    old = std::exchange(slot, std::move(new_session));
  });
  if (old) return terminate_workspace_session_with_shutdown_source(*old, source);
  return {};
}

Status stop_workspace_session_with_source(SessionMap& sessions, const std::string& workspace_id,
                                          backend::RuntimeShutdownSource source, RuntimeManager*) {
  std::shared_ptr<backend::WorkspaceSession> old;
  sessions.with([&](auto& map) {
    if (auto it = map.find(workspace_id); it != map.end()) {
      old = std::move(it->second);
      map.erase(it);
    }
  });
  if (old) return terminate_workspace_session_with_shutdown_source(*old, source);
  return {};
}

}  // namespace tolvex::runtime::session_lifecycle
