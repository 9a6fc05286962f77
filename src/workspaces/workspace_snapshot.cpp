/*
 * Keeps the stored workspace list and the map in step. commit_workspace_changes holds commit_lock
 * from reading the map to replacing it, writes the file first, puts the file's answer into the map
 * and calls the hooks once the lock is released. The path lookup only reads the map and the
 * sessions.
 */
#include "workspaces/workspace_snapshot.h"

#include <algorithm>
#include <limits>

#include "core/crypto.h"

namespace tolvex::workspaces {

std::string new_workspace_id() { return crypto::uuid_v4(); }

Result<std::vector<types::WorkspaceEntry>> commit_workspace_changes(Registry& registry,
                                                                    const std::vector<types::WorkspaceEntry>& changed,
                                                                    const std::vector<std::string>& removed_ids) {
  storage::WorkspaceListUpdate written;
  {
    // Two commits answer lists in the order they wrote them; the later list
    // must be the one the map keeps.
    std::lock_guard commit(registry.commit_lock);
    // What stands in for a file broken while the program ran: the map, in
    // the order the list shows it.
    auto held = registry.workspaces.with([](const storage::WorkspaceMap& map) {
      std::vector<types::WorkspaceEntry> all;
      for (const auto& [id, entry] : map) all.push_back(entry);
      return all;
    });
    static constexpr auto kLast = std::numeric_limits<std::uint32_t>::max();
    // An entry without a sort order goes last, and name then id settle ties: orders 2, none and 0
    // come out as 0, 2, none.
    std::ranges::sort(held, [](const types::WorkspaceEntry& a, const types::WorkspaceEntry& b) {
      auto oa = a.settings.sort_order.value_or(kLast), ob = b.settings.sort_order.value_or(kLast);
      if (oa != ob) return oa < ob;
      if (a.name != b.name) return a.name < b.name;
      return a.id < b.id;
    });
    written = TRY(storage::update_workspaces(registry.storage_path, changed, removed_ids, held));
    registry.workspaces.with([&](storage::WorkspaceMap& map) {
      storage::WorkspaceMap next;
      for (const auto& entry : written.entries) next.emplace(entry.id, entry);
      map = std::move(next);
    });
  }
  // The hooks run outside commit_lock, so a slow one does not hold up the next commit, and the map
  // has already been replaced when they are called.
  if (written.kept_malformed && registry.list_set_aside)
    registry.list_set_aside(registry.storage_path, *written.kept_malformed);
  if (registry.changed) registry.changed();
  return std::move(written.entries);
}

// Both sides go through workspace_path_key, so two spellings with the same key count as one
// folder. The sessions are entered from inside the workspace map, the same order as in
// list_workspaces_core.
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
