#include "workspaces/workspace_snapshot.h"

#include "core/crypto.h"

namespace tolvex::workspaces {

std::string new_workspace_id() { return crypto::uuid_v4(); }

Result<std::vector<types::WorkspaceEntry>> commit_workspace_changes(Registry& registry,
                                                                    const std::vector<types::WorkspaceEntry>& changed,
                                                                    const std::vector<std::string>& removed_ids) {
  std::vector<types::WorkspaceEntry> written;
  {
    // Two commits answer lists in the order they wrote them; the later list
    // must be the one the map keeps.
    std::lock_guard commit(registry.commit_lock);
    written = TRY(storage::update_workspaces(registry.storage_path, changed, removed_ids));
    registry.workspaces.with([&](storage::WorkspaceMap& map) {
      storage::WorkspaceMap next;
      for (const auto& entry : written) next.emplace(entry.id, entry);
      map = std::move(next);
    });
  }
  if (registry.changed) registry.changed();
  return written;
}

std::optional<types::WorkspaceInfo> find_main_by_path_key(Registry& registry, const std::string& path) {
  auto key = storage::workspace_path_key(path);
  return registry.workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<types::WorkspaceInfo> {
    for (const auto& [id, entry] : map) {
      if (entry.kind != types::WorkspaceKind::Main || storage::workspace_path_key(entry.path) != key) continue;
      return types::WorkspaceInfo::from_entry(entry, has_session(registry.sessions, id));
    }
    return std::nullopt;
  });
}

}  // namespace tolvex::workspaces
