#pragma once
// The project map root of a workspace: "project-map/<storage key>" under the
// application home, or under the workspace's ".tolvex" in project mode.

#include <optional>
#include <string>

#include "core/result.h"
#include "project_identity/project_identity.h"

namespace tolvex::project_map {

Result<project_identity::StorageRoot> project_map_root_for_mode(const types::WorkspaceEntry& entry,
                                                                const std::optional<std::string>& storage_mode);

}  // namespace tolvex::project_map
