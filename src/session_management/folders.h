#pragma once
// Session folders: a flat list per workspace that the page shows as a tree
// (by parentId), and the changes to it. "__root__" stands for no folder
// wherever an optional folder id is taken; "__system_auto__" is the virtual
// folder of sessions marked system-auto and is never stored.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "session_management/records.h"

namespace tolvex::session_management {

inline constexpr std::string_view kRootFolderId = "__root__";
inline constexpr std::string_view kSystemAutoFolderId = "__system_auto__";

// Trimmed; "folder_id is required", "invalid folder_id".
Result<std::string> normalize_folder_id(std::string_view id);
// None for absent, blank or "__root__".
Result<std::optional<std::string>> normalize_optional_folder_id(const std::optional<std::string>& id);
// Trimmed, 1 to 120 bytes; "folder name is required", "folder name is too long".
Result<std::string> normalize_folder_name(std::string_view name);

// Stable: by Unicode-lower-cased name, then creation time, then id.
void sort_workspace_session_folders(std::vector<WorkspaceSessionFolder>& folders);
bool would_create_folder_cycle(const WorkspaceSessionCatalogMetadata& metadata, std::string_view folder_id,
                               const std::optional<std::string>& new_parent_id);
std::set<std::string> folder_subtree_ids(const std::vector<WorkspaceSessionFolder>& folders, std::string_view id);
WorkspaceSessionFolder system_auto_session_folder(std::string_view workspace_id);

// The changes, applied to a record read under the lock; inputs normalised.
Result<WorkspaceSessionFolder> create_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view workspace_id,
                                                std::string name, std::optional<std::string> parent_id);
Result<WorkspaceSessionFolder> rename_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id,
                                                std::string name);
Result<WorkspaceSessionFolder> move_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id,
                                              std::optional<std::string> parent_id);
// The subtree goes; its sessions move to the folder's parent, or the root.
Status delete_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id);

// The answer of the folder listing: stored folders plus the virtual folder
// while any mark is system-auto, in display order.
WorkspaceSessionFolderTree folder_tree_of(const WorkspaceSessionCatalogMetadata& m, std::string_view workspace_id);

}  // namespace tolvex::session_management
