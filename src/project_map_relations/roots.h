#pragma once
// The relationship root of a workspace ("project-map-relations/<storage
// key>" under the application home, or under the workspace's ".tolvex" in
// project mode) and the workspace lookup every relationship command begins
// with.

#include <optional>
#include <string>

#include "core/result.h"
#include "project_identity/project_identity.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::project_map_relations {

// A copy of the registered entry, or "Workspace not found: <id>".
Result<types::WorkspaceEntry> workspace_entry(const workspaces::SharedWorkspaceMap* workspaces,
                                              const std::string& workspace_id);

Result<project_identity::StorageRoot> relationship_root_for_mode(const types::WorkspaceEntry& entry,
                                                                 const std::optional<std::string>& storage_mode);

}  // namespace tolvex::project_map_relations
