#pragma once
// The relationship scan's shared helpers: ids and hashes, path normalisation,
// and the git facts of a workspace (its repository's common root and HEAD,
// its changed files).
//
//   auto git_root = workspace_git_root(entry);
//   auto [root, head] = git_metadata(git_root);
//   auto changed = git_status_changed_paths(git_root, entry.path);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::project_map_relations {

// 16 lower-case hex digits of the first 8 bytes of a SHA-256 digest.
std::string stable_hash(std::string_view bytes);
// The whole SHA-256 digest in lower-case hex.
std::string content_hash(std::string_view bytes);
// "file-" and the stable hash of the path with ASCII letters lower-cased.
std::string stable_file_id(std::string_view relative_path);

// Lossy UTF-8 with every "\" as "/"; nothing else changes.
std::string normalize_path(std::string_view path);

// A requested scan path as plain "/"-joined names: trimmed, "\" as "/",
// "." dropped, ".." taking back one name; nothing for an absolute path, one
// that climbs above its start, or one with no name left.
std::optional<std::string> normalize_requested_scan_path(std::string_view text);

struct GitMetadata {
  std::optional<std::string> common_root;  // the folder above the common git directory
  std::optional<std::string> commit_hash;  // HEAD's object id; none on an unborn branch
};
// The folder of the workspace's repository as every git read resolves it: its
// `gitRoot` setting when set, else the workspace folder; none when the
// setting names no folder.
std::optional<std::filesystem::path> workspace_git_root(const types::WorkspaceEntry& entry);

// Both absent without a git root or when no repository of its own opens at
// exactly that folder (one above it, or another checkout's that its `.git`
// names, is not the workspace's, as for every git read).
GitMetadata git_metadata(const std::optional<std::filesystem::path>& git_root);

// The changed files (staged, unstaged, untracked; never ignored ones) of the
// repository at `git_root` that lie in `folder`, relative to `folder`,
// normalised, sorted and unique. Empty without a git root, when no repository
// of its own opens there, or on any libgit2 failure.
std::vector<std::string> git_status_changed_paths(const std::optional<std::filesystem::path>& git_root,
                                                  const std::filesystem::path& folder);

}  // namespace tolvex::project_map_relations

#include <cstdint>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_relations {

// A known-language file above this size is not read: it is recorded as
// "parse-failed", so one huge (or sparse) file cannot hold the scan's memory.
inline constexpr std::uint64_t kScanReadCapBytes = 16ULL * 1024 * 1024;
inline constexpr std::uint64_t kDefaultScanMaxFiles = 10000;
inline constexpr std::size_t kMaxIgnoredHints = 500;

struct ScanWalkOptions {
  std::uint64_t max_files = kDefaultScanMaxFiles;
  bool include_ignored_hints = true;
  std::vector<std::string> paths;  // normalised requested paths; empty: the whole root
  // Test seam: called with each accepted file's relative path after the
  // walker listed it and before its metadata is read.
  std::function<void(const std::string&)> after_listing = {};
};

struct ScanWalk {
  std::vector<project_map_api_contracts::ScannedFile> files;
  std::vector<project_map_api_contracts::ScannedFileText> sources;  // the files whose text was read
  std::vector<nlohmann::json> ignored_hints;
  std::vector<nlohmann::json> repair_issues;
};

// The walk of a scan: ignore files honoured (git rules only inside a
// repository), hidden entries kept, the built-in ignored folders below the
// root left out, each folder in byte order, links followed only to files
// inside the root, and at most `max_files` records.
Result<ScanWalk> walk_scan_files(const std::filesystem::path& root, const ScanWalkOptions& options);

// The whole UTF-8 text of a workspace file, at most kScanReadCapBytes. It
// must still be a regular file once open, and it is opened O_NONBLOCK, so a
// FIFO swapped in after listing cannot hang the reader; a link is followed
// only with `follow_link`.
Result<std::string> read_scan_text(const std::filesystem::path& file, bool follow_link);

// Whether the link `link` leads to a regular file inside `resolved_root` (the
// canonical scan root).
bool link_leads_inside(const std::filesystem::path& resolved_root, const std::filesystem::path& link);

// Lines of a text: every line feed ends one; a non-empty rest is one more.
std::uint64_t count_lines(std::string_view text);

}  // namespace tolvex::project_map_relations
