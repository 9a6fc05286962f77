#pragma once
// The storage key of a workspace's project: the one folder name under which
// the project's files live in the application home folder (the project map,
// the project canvas). A slug of the workspace's name, "-", and eight hex
// digits of a hash of its path and id.
//
//   auto root = home / "project-canvas" / project_identity::project_storage_key(entry);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::project_identity {

// Never fails, never empty, one file-name component, the same for the same
// name, path and id every time.
std::string project_storage_key(const types::WorkspaceEntry& entry);

// Where one workspace's files of a store live: `below` is made of plain
// folder names under `base`, the folder trusted as it is (the application
// home, or the workspace itself in project mode), so writers can descend
// from `base` without following links.
struct StorageRoot {
  std::string storage_key;
  std::filesystem::path base;
  std::filesystem::path below;
  std::filesystem::path path() const { return base / below; }
};

// The store `folder` ("project-map", "project-map-relations") of the storage
// mode: absent or "global" (any ASCII case) under the application home,
// "project" under the workspace's ".tolvex". Another mode answers
// `invalid_mode_text` followed by the mode as given. Composes the path only.
Result<StorageRoot> storage_root_for_mode(const types::WorkspaceEntry& entry, const std::optional<std::string>& mode,
                                          std::string_view folder, std::string_view invalid_mode_text);

}  // namespace tolvex::project_identity
