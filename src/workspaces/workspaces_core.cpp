#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces {

Result<WorkspaceAndParent> resolve_workspace_and_parent(const SharedWorkspaceMap& workspaces,
                                                        const std::string& workspace_id) {
  return workspaces.with([&](const storage::WorkspaceMap& map) -> Result<WorkspaceAndParent> {
    auto found = map.find(workspace_id);
    if (found == map.end()) return Err("workspace not found");
    WorkspaceAndParent answer{.entry = found->second, .parent = std::nullopt};
    if (found->second.parent_id) {
      auto parent = map.find(*found->second.parent_id);
      if (parent != map.end()) answer.parent = parent->second;
    }
    return answer;
  });
}

Result<std::string> resolve_workspace_root(const SharedWorkspaceMap& workspaces, const std::string& workspace_id) {
  return workspaces.with([&](const storage::WorkspaceMap& map) -> Result<std::string> {
    auto found = map.find(workspace_id);
    if (found == map.end()) return Err("workspace not found");
    return found->second.path;
  });
}

}  // namespace tolvex::workspaces
