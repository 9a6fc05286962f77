#pragma once
// Previews of files the front end does not load as text: a checked handle
// (canonical path, size, extension) and local images inlined as data URLs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::workspace_files {

inline constexpr std::uint64_t kInlineImageLimit = 20971520;

struct WorkspacePreviewHandleResponse {
  std::string absolute_path;
  std::uint64_t byte_length = 0;
  std::optional<std::string> extension;
  bool operator==(const WorkspacePreviewHandleResponse&) const = default;
};

// The lower-cased extension after the last "." of the name; none without one.
std::optional<std::string> lowered_extension(const std::filesystem::path& path);
std::string image_mime_type(const std::filesystem::path& path);
bool is_supported_image_extension(const std::filesystem::path& path);
// A path or a file URL as the local path it means; none for a blank text or
// one holding a NUL.
std::optional<std::string> normalize_image_local_path(std::string_view text);

Result<WorkspacePreviewHandleResponse> build_preview_handle_response(const std::filesystem::path& path);
Result<WorkspacePreviewHandleResponse> resolve_workspace_preview_handle_inner(const std::filesystem::path& root,
                                                                             std::string_view path);

// A file of an external spec root by its logical path ("openspec/...").
Result<WorkspacePreviewHandleResponse> resolve_external_spec_preview_handle_inner(std::string_view spec_root,
                                                                                 std::string_view path);

// The folders an inlined image may come from, canonical, sorted, unique.
struct ImagePreviewRoots {
  std::filesystem::path workspace;
  std::optional<std::filesystem::path> parent_workspace;
  std::filesystem::path data_dir;  // the folder of the workspace list
};
Result<std::vector<std::filesystem::path>> allowed_image_preview_roots(const ImagePreviewRoots& roots);

// The path checks before the workspace is looked up; answers the canonical path.
Result<std::filesystem::path> check_local_image_path(std::string_view path);
// "data:<type>;base64,<bytes>" of a checked image inside the allowed folders.
Result<std::string> inline_image_data_url(const std::filesystem::path& canonical,
                                          const std::vector<std::filesystem::path>& allowed);

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspacePreviewHandleResponse);
