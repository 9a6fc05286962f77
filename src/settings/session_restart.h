#pragma once
// Restarting the connected Codex sessions after a settings change that their
// processes read at launch (proxy, auto-compaction).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::backend::app_server {
class WorkspaceSession;
}

namespace tolvex::settings {

// How one workspace's session is started and swapped in; the Codex
// app-server client and the runtime pool provide them.
// The application's session map.
using SessionMap = core::Synchronized<std::map<std::string, std::shared_ptr<backend::app_server::WorkspaceSession>>>;

struct SessionRestartHooks {
  // A new session for the workspace under the saved settings (Codex binary,
  // the workspace's arguments and home, a fresh event sink, the compaction
  // threshold and flag); not yet in the session map.
  std::function<Result<std::shared_ptr<backend::app_server::WorkspaceSession>>(
      const types::WorkspaceEntry& entry, const std::optional<types::WorkspaceEntry>& parent,
      const types::AppSettings& settings)>
      start_session;
  // Makes `session` the workspace's session and stops the one it replaces
  // (reason "settings-restart", shutdown source settings_restart).
  std::function<Status(const std::string& workspace_id, std::shared_ptr<backend::app_server::WorkspaceSession> session)>
      replace_session;
  // Stops the session under a managed provider's key ("codex::<workspace>::<profile>"),
  // which starts again with the new settings on its next use. Unset: left running.
  std::function<Status(const std::string& session_key)> stop_session;
};

// Whether the sessions must restart: proxy on/off or URL, or auto-compaction
// threshold or on/off changed.
bool restart_fields_changed(const types::AppSettings& before, const types::AppSettings& after);

// Restarts every workspace that has a session, one at a time, with the
// saved settings. The first failure stops the loop and is answered:
// the workspaces before it keep their new sessions, it and those after keep
// their old ones. No map lock is held while a session starts or is swapped.
// Nothing to do without sessions; unset hooks restart nothing.
Status restart_all_connected_sessions_core(core::Synchronized<storage::WorkspaceMap>& workspaces, SessionMap& sessions,
                                           core::Synchronized<types::AppSettings>& app_settings,
                                           const SessionRestartHooks& hooks);

}  // namespace tolvex::settings
