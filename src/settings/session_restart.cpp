/*
 * Decides whether a settings change calls for a restart and carries it out in two phases. Under
 * both map locks it sorts the session keys into plain workspaces and managed keys, copying what it
 * needs. With the locks released, it stops the managed sessions, then starts and swaps the
 * workspace sessions through the hooks.
 */
#include "settings/session_restart.h"

#include <vector>

#include "runtime/session_lifecycle.h"

namespace tolvex::settings {

bool restart_fields_changed(const types::AppSettings& a, const types::AppSettings& b) {
  return a.system_proxy_enabled != b.system_proxy_enabled || a.system_proxy_url != b.system_proxy_url ||
         a.codex_auto_compaction_threshold_percent != b.codex_auto_compaction_threshold_percent ||
         a.codex_auto_compaction_enabled != b.codex_auto_compaction_enabled;
}

Status restart_all_connected_sessions_core(core::Synchronized<storage::WorkspaceMap>& workspaces_cell,
                                           SessionMap& sessions_cell, core::Synchronized<types::AppSettings>& app_settings,
                                           const SessionRestartHooks& hooks) {
  // Tested before anything is stopped, so missing hooks leave the managed sessions running too.
  if (!hooks.start_session || !hooks.replace_session) return {};
  std::vector<types::WorkspaceEntry> connected;
  std::vector<std::string> managed;
  {
    // Workspaces before sessions, as everywhere.
    auto workspaces = workspaces_cell.lock();
    auto sessions = sessions_cell.lock();
    for (const auto& [id, session] : *sessions) {
      // A key that is itself a workspace id is restarted; one that only leads to a known workspace
      // is stopped; others are left alone.
      if (auto it = workspaces->find(id); it != workspaces->end()) {
        connected.push_back(it->second);
      } else if (auto workspace = runtime::session_lifecycle::workspace_of_session_key(id);
                 workspace != id && workspaces->contains(workspace)) {
        managed.push_back(id);
      }
    }
  }
  if (hooks.stop_session)
    for (const auto& key : managed) TRY(hooks.stop_session(key));
  if (connected.empty()) return {};
  // One copy serves the whole loop, so all sessions start under the same settings.
  types::AppSettings settings = app_settings.get();
  for (const auto& entry : connected) {
    std::optional<types::WorkspaceEntry> parent;
    if (entry.parent_id) {
      parent = workspaces_cell.with([&](const storage::WorkspaceMap& map) -> std::optional<types::WorkspaceEntry> {
        auto it = map.find(*entry.parent_id);
        // A parent that is gone is passed on as absent; the start still goes ahead.
        if (it == map.end()) return std::nullopt;
        return it->second;
      });
    }
    // The new session must exist before the swap, so a failed start leaves the old one in place.
    auto session = TRY(hooks.start_session(entry, parent, settings));
    TRY(hooks.replace_session(entry.id, std::move(session)));
  }
  return {};
}

}  // namespace tolvex::settings
