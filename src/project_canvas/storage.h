#pragma once
// The project canvas on disk: one flat folder per project (the canvas root,
// "project-canvas/{storage key}" in the application home folder) holding the
// page's canvas documents and their "index.json". The page writes and reads
// them; this side decides which names are allowed, keeps every path inside
// the root, and imports the canvases an older version kept in the workspace.
//
//   auto root = TRY(project_canvas::project_canvas_root(entry));
//   auto file = TRY(project_canvas::read_project_canvas_file(entry, root, "index.json"));

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::project_canvas {

inline constexpr std::size_t kMaxCanvasFileBytes = 10485760;
inline constexpr std::string_view kIndexFileName = "index.json";
inline constexpr std::string_view kMigrationSentinel = ".legacy-migration-complete";
inline constexpr std::string_view kDocumentPrefix = "canvas-";
inline constexpr std::string_view kDocumentSuffix = ".intent-canvas.json";

inline constexpr std::string_view kInvalidPathText = "Invalid Project Canvas file path.";
inline constexpr std::string_view kRemoteModeText = "Project Canvas global storage is not supported in remote mode yet.";
inline constexpr std::string_view kTooLargeText = "Project Canvas file content exceeds maximum allowed size.";

struct ProjectCanvasFileResponse {
  std::string content;
  bool truncated = false;
};

// prefix + the system's text, keeping the errno.
std::unexpected<Error> canvas_failure(std::string_view prefix, const std::error_code& ec);

// app_home_dir()/"project-canvas"/{storage key}; nothing is created.
Result<std::filesystem::path> project_canvas_root(const types::WorkspaceEntry& entry);

// The accepted file name: "index.json" or "canvas-….intent-canvas.json" made
// of ASCII letters, digits, "-", "." and "_"; never a path.
Result<std::string> validate_project_canvas_file_path(std::string_view requested);
bool is_project_canvas_document_filename(std::string_view name);

// A file that exists inside the root (links resolved, and refused when they
// lead out of it).
Result<std::filesystem::path> resolve_existing_project_canvas_file(const std::filesystem::path& root,
                                                                   std::string_view requested);
// A file the root may hold; the root is created.
Result<std::filesystem::path> resolve_writable_project_canvas_file(const std::filesystem::path& root,
                                                                   std::string_view requested);

// The first 10 MiB of the file, cut back to a whole UTF-8 character.
Result<ProjectCanvasFileResponse> read_project_canvas_file(const std::filesystem::path& root,
                                                           std::string_view requested);
Status write_project_canvas_file(const std::filesystem::path& root, std::string_view requested,
                                 std::string_view content);
Status trash_project_canvas_file(const std::filesystem::path& root, std::string_view requested);

// Copies {workspace}/.ravik/canvases once into the root (never overwriting),
// rebuilds a missing index and writes the sentinel.
Status migrate_legacy_workspace_canvases(const types::WorkspaceEntry& entry, const std::filesystem::path& root);

}  // namespace tolvex::project_canvas

TOLVEX_DECLARE_RECORD(tolvex::project_canvas::ProjectCanvasFileResponse);
