#pragma once
// The storage key of a workspace's project: the one folder name under which
// the project's files live in the application home folder (the project map,
// the project canvas). A slug of the workspace's name, "-", and eight hex
// digits of a hash of its path and id.
//
//   auto root = home / "project-canvas" / project_identity::project_storage_key(entry);

#include <string>

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::project_identity {

// Never fails, never empty, one file-name component, the same for the same
// name, path and id every time.
std::string project_storage_key(const types::WorkspaceEntry& entry);

}  // namespace tolvex::project_identity
