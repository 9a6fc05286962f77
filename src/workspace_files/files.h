#pragma once
// File work inside a workspace folder: reading, atomic writing, new folders,
// rename, trash, duplicate and paste. Every path from the front end is
// relative to the workspace folder; nothing escapes it or touches `.git`.
//
//   auto text = TRY(read_workspace_file_with_limit_inner(root, "src/main.c", kReadLimit));
//   TRY(write_workspace_file_inner(root, "src/main.c", content));

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_place.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::workspace_files {

inline constexpr std::uint64_t kReadLimit = 400000;
inline constexpr std::uint64_t kPreviewReadLimit = 4194304;
inline constexpr std::uint64_t kWriteLimit = 400000;

struct WorkspaceFileResponse {
  std::string content;
  bool truncated = false;
  bool operator==(const WorkspaceFileResponse&) const = default;
};

enum class WorkspaceFileItemKind { File, Folder };

struct WorkspaceFileOperationResult {
  std::string path;
  WorkspaceFileItemKind kind = WorkspaceFileItemKind::File;
  bool operator==(const WorkspaceFileOperationResult&) const = default;
};

struct ResolvedWorkspaceItem {
  std::string relative_path;
  std::filesystem::path absolute_path;  // canonical
  bool is_folder = false;
};

// The normaliser with the messages of the item commands ("Path cannot be
// empty.", "Invalid path.").
Result<std::string> normalize_item_path(std::string_view path);

// The item must exist, lie inside the canonical root after every link is
// resolved, and be a file or a folder.
Result<ResolvedWorkspaceItem> resolve_workspace_item_path(const std::filesystem::path& canonical_root,
                                                          std::string_view path);
Result<std::string> relative_path_from_absolute(const std::filesystem::path& root,
                                                const std::filesystem::path& absolute);
// The resolved-path check every file command shares (core/path_place.h).
using core::opened_path;
using core::path_starts_with;
using core::PathPlace;
using core::place_of_resolved;
using core::require_inside;

Result<WorkspaceFileResponse> read_workspace_file_with_limit_inner(const std::filesystem::path& root,
                                                                   std::string_view path, std::uint64_t limit);
// Reads at most limit bytes of a checked path and decodes them ("File ...");
// a cut text ends on a whole character. The file opened must be a regular
// file inside one of the canonical `roots` ("Path is not a file", "Invalid
// file path").
Result<WorkspaceFileResponse> read_text_with_limit(const std::filesystem::path& file, std::uint64_t limit,
                                                   const std::vector<std::filesystem::path>& roots);

// Atomic, the file's permission bits kept; a link inside the root has its
// target replaced; a link leading out, or dangling, is refused.
Status write_workspace_file_inner(const std::filesystem::path& root, const std::string& path,
                                  const std::string& content);
// The shared write step once the target is known to be allowed: through an
// open parent folder, never following the last name.
Status write_file_in_folder(const std::filesystem::path& target, std::string_view content);
// The same through a folder checked again once open: it must still lie in one
// of the canonical roots and in no `.git` ("Invalid file path", `in_git`).
Status write_file_in_checked_folder(const std::vector<std::filesystem::path>& canonical_roots,
                                    const std::filesystem::path& target, std::string_view content,
                                    std::string_view in_git);

Status create_workspace_directory_inner(const std::filesystem::path& root, std::string_view path);
Result<WorkspaceFileOperationResult> rename_workspace_item_inner(const std::filesystem::path& root,
                                                                 std::string_view path, std::string_view new_name);
Status trash_workspace_item_inner(const std::filesystem::path& root, std::string_view path);

// "Name cannot be empty.", "Invalid item name.", "Cannot operate on .git directory."
Result<std::string> validate_item_name(std::string_view name);

Result<WorkspaceFileOperationResult> duplicate_workspace_item_inner(const std::filesystem::path& root,
                                                                    std::string_view path);
Result<WorkspaceFileOperationResult> paste_workspace_item_inner(const std::filesystem::path& root,
                                                                std::string_view source_path,
                                                                std::string_view target_directory);
// The name of the n-th copy: 0 gives " copy", n gives " copy n".
std::string copy_candidate_name(const std::filesystem::path& source, bool is_folder, int n);

inline constexpr std::string_view kExternalImportRefusal =
    "External file import is not supported in this build yet. Use internal file tree Copy and Paste.";

}  // namespace tolvex::workspace_files

template <>
struct tolvex::types::EnumTraits<tolvex::workspace_files::WorkspaceFileItemKind> {
  static constexpr std::array<std::string_view, 2> names{"file", "folder"};
};
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceFileResponse);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceFileOperationResult);
