#pragma once
// The one way the workspace cores change workspaces.json and the map: only
// the ids a command changed or removed are written (under the file's lock,
// over the list as it is on disk, so what the daemon sharing the data folder
// added stays), then the map becomes the list the file answers.

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "types/workspace.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces {

// A new workspace id: a random UUID, lower case.
std::string new_workspace_id();

// Writes, replaces the map with the answered list and tells `changed`. On a
// failed write the map is left as it was. A list on disk that does not parse
// is kept aside and the whole held map is written with the change (then
// `list_set_aside` is told where the bad file went).
Result<std::vector<types::WorkspaceEntry>> commit_workspace_changes(Registry& registry,
                                                                    const std::vector<types::WorkspaceEntry>& changed,
                                                                    const std::vector<std::string>& removed_ids);

// The registered main workspace whose folder has the same path key, as the
// add command answers it: stored name, connected while it has a session.
std::optional<types::WorkspaceInfo> find_main_by_path_key(Registry& registry, const std::string& path);

}  // namespace tolvex::workspaces
