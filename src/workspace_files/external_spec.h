#pragma once
// Openspec documents kept outside the workspace: a folder "openspec" (or a root
// holding "changes" and "specs") addressed by logical paths that begin with
// "openspec", listed, read and written by the openspec panel.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "types/json_codec.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

inline constexpr std::uint64_t kSpecTreeMaxFiles = 8000;

struct ExternalSpecFileResponse {
  bool exists = false;
  std::string content;
  bool truncated = false;
  bool operator==(const ExternalSpecFileResponse&) const = default;
};

struct ResolvedSpecRoot {
  std::filesystem::path folder;
  bool exists = false;
};

Result<ResolvedSpecRoot> resolve_external_spec_root(std::string_view spec_root);

inline constexpr std::string_view kSpecRootRefusal =
    "This spec root is neither the workspace's own spec folder nor one chosen for the workspace.";
// Whether a spec root may be used for a workspace, before anything is read or
// written: its spec folder lies in the workspace (links followed, outside
// `.git`), or the root is the one stored for the workspace (`stored`).
Status check_spec_root_for_workspace(std::string_view spec_root, const std::filesystem::path& workspace_root,
                                     const std::optional<std::string>& stored);
Result<std::filesystem::path> resolve_external_spec_logical_path(const std::filesystem::path& spec_folder,
                                                                 std::string_view logical_path);
Result<WorkspaceFilesResponse> list_external_spec_tree_inner(std::string_view spec_root, std::uint64_t max_files);
Result<ExternalSpecFileResponse> read_external_spec_file_inner(std::string_view spec_root, std::string_view logical_path);
// Atomic, the mode kept; never through a link.
Status write_external_spec_file_inner(std::string_view spec_root, std::string_view logical_path,
                                      const std::string& content);

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ExternalSpecFileResponse);
