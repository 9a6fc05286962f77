#pragma once
// Saves the workspace files that rewound turns touched: copies into a dated
// folder below the application home's "chat-diff", deleted files recovered
// from HEAD, and a manifest of where each came from.
//
//   auto result = TRY(export_rewind_files_inner(workspace, git_root, home, "codex", session, target, label, files));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::workspace_files {

struct RewindExportFileEntry {
  std::string path;
  std::optional<std::string> status;
};

struct RewindExportResult {
  std::string output_path;
  std::string files_path;
  std::string manifest_path;
  std::string export_id;
  std::uint64_t file_count = 0;
};

struct RewindExportManifestEntry {
  std::string source_path;
  std::optional<std::string> stored_path;
  bool source_missing = false;
  std::optional<std::string> change_status;
  bool is_deleted = false;
};

struct RewindExportManifest {
  std::uint32_t schema_version = 2;
  std::string engine;
  std::string session_id;
  std::string target_message_id;
  std::string export_id;
  std::string conversation_label;
  std::string exported_at;
  std::string workspace_root;
  std::string files_dir = "files";
  std::uint64_t file_count = 0;
  std::vector<RewindExportManifestEntry> files;
};

std::string sanitize_rewind_export_segment(std::string_view text, std::string_view fallback);
Result<std::string> decode_rewind_file_uri_component(std::string_view text);
Result<std::string> normalize_rewind_relative_source_path(std::string_view text);
Result<std::string> resolve_rewind_destination_relative(const std::filesystem::path& root,
                                                        const std::filesystem::path& source, std::string_view raw);
std::optional<std::string> rewind_change_status(const std::optional<std::string>& status);
// RFC 3339 in UTC with "+00:00" and the fewest of 0, 3, 6 or 9 fraction digits.
std::string rfc3339_utc_now();

// `git_root`: the folder of the workspace's repository as the git reads
// resolve it (its `gitRoot` setting, else the workspace folder); a deleted
// file is taken from that repository's HEAD alone, and from none without it.
Result<RewindExportResult> export_rewind_files_inner(const std::filesystem::path& workspace,
                                                     const std::optional<std::filesystem::path>& git_root,
                                                     const std::filesystem::path& app_home, std::string_view engine,
                                                     std::string_view session_id, std::string_view target_message_id,
                                                     std::string_view conversation_label,
                                                     const std::vector<RewindExportFileEntry>& files);

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::RewindExportFileEntry);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::RewindExportResult);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::RewindExportManifestEntry);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::RewindExportManifest);
