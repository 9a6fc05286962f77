#pragma once
// The workspace lookups that every workspace-scoped operation starts with.
// They take the workspace map that the desktop state and the daemon state
// both hold, and copy what they return out under its lock.

#include <optional>
#include <string>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"
#include "types/workspace.h"

namespace tolvex::workspaces {

using SharedWorkspaceMap = core::Synchronized<storage::WorkspaceMap>;

struct WorkspaceAndParent {
  types::WorkspaceEntry entry;
  // The entry named by `parent_id`, when it has one and it is registered.
  std::optional<types::WorkspaceEntry> parent;
};

// A copy of the workspace's entry and of its parent's; "workspace not found".
Result<WorkspaceAndParent> resolve_workspace_and_parent(const SharedWorkspaceMap& workspaces,
                                                        const std::string& workspace_id);

// The workspace's folder as stored, unchecked; "workspace not found".
Result<std::string> resolve_workspace_root(const SharedWorkspaceMap& workspaces, const std::string& workspace_id);

}  // namespace tolvex::workspaces
