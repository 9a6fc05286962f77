#pragma once
// Files outside the workspace that belong to its agents (skill folders, the
// project map): read, replaced and listed by absolute path, each path checked
// against the folders the workspace allows after every link is resolved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/workspace.h"
#include "workspace_files/files.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

struct AllowedRootsInput {
  std::filesystem::path data_dir;  // the folder of the workspace list
  std::string workspace_id;
  types::WorkspaceEntry entry;
  std::optional<types::WorkspaceEntry> parent;
  std::vector<std::string> custom_skill_directories;  // as the settings hold them
};

// Sorted in path order, without duplicates; the folders need not exist.
Result<std::vector<std::filesystem::path>> allowed_external_skill_roots(const AllowedRootsInput& input);
Result<std::vector<std::filesystem::path>> allowed_external_absolute_read_roots(const AllowedRootsInput& input);

Result<std::filesystem::path> resolve_allowed_external_absolute_path(std::string_view path,
                                                                     const std::vector<std::filesystem::path>& folders,
                                                                     std::string_view kind,
                                                                     std::string_view invalid_message);
Result<WorkspaceFileResponse> read_external_absolute_file_inner(std::string_view path,
                                                                const std::vector<std::filesystem::path>& folders);
// Replaces an existing file atomically, its mode kept; never creates one.
Status write_external_absolute_file_inner(std::string_view path, const std::vector<std::filesystem::path>& folders,
                                          const std::string& content);
Result<WorkspaceFilesResponse> list_external_absolute_directory_children_inner(
    std::string_view path, const std::vector<std::filesystem::path>& folders, std::uint64_t max_entries);

}  // namespace tolvex::workspace_files
