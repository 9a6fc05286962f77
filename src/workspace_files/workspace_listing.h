#pragma once
// The workspace file tree: a bounded first scan of a workspace, one folder's
// children at a time after that, both kept in a process-wide cache until the
// metadata of what they listed changes.
//
//   auto tree = list_workspace_files_inner_with_refresh(root, kInitialListingLimit, force);
//   auto kids = TRY(list_workspace_directory_children_inner_with_refresh(root, "src", kChildrenListingLimit, force));

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend_budget/payload_budget.h"
#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::workspace_files {

inline constexpr std::uint64_t kInitialListingLimit = 12000;
inline constexpr std::uint64_t kChildrenListingLimit = 2000;
// Entries the listing cache keeps; the least recently used goes first.
inline constexpr std::size_t kListingCacheCapacity = 256;

enum class WorkspaceScanState { Complete, Partial };
enum class WorkspaceDirectoryChildState { Unknown, Loaded, Empty, Partial };
enum class WorkspaceDirectorySpecialKind { Dependency, BuildArtifact };
enum class WorkspaceListingCacheMode { Initial, DirectoryChildren };

struct WorkspaceDirectoryEntry {
  std::string path;
  WorkspaceDirectoryChildState child_state = WorkspaceDirectoryChildState::Unknown;
  std::optional<WorkspaceDirectorySpecialKind> special_kind;
  bool has_more = false;
  bool operator==(const WorkspaceDirectoryEntry&) const = default;
};

struct WorkspaceFileListingBudgetMetadata {
  std::optional<std::uint64_t> depth;
  std::uint64_t max_entries = 0;
  std::uint64_t returned_entries = 0;
  std::uint64_t payload_bytes = 0;
  std::string source_version;
  WorkspaceScanState scan_state = WorkspaceScanState::Complete;
  bool limit_hit = false;
  backend_budget::ScanCacheState cache_state = backend_budget::ScanCacheState::Unsupported;
  std::optional<std::string> requested_path;
  bool partial = false;
  std::optional<std::string> page_cursor;
  bool operator==(const WorkspaceFileListingBudgetMetadata&) const = default;
};

struct WorkspaceFilesResponse {
  std::vector<std::string> files;
  std::vector<std::string> directories;
  std::vector<std::string> gitignored_files;
  std::vector<std::string> gitignored_directories;
  WorkspaceScanState scan_state = WorkspaceScanState::Complete;
  bool limit_hit = false;
  std::vector<WorkspaceDirectoryEntry> directory_entries;
  std::optional<WorkspaceFileListingBudgetMetadata> listing_budget;
  std::optional<std::string> source_version;
  std::optional<backend_budget::PayloadBudgetMetadata> payload_budget;
  bool operator==(const WorkspaceFilesResponse&) const = default;
};

// ---- Assembly and the shared rules of every listing ----

struct ListingReport {
  std::string command;
  std::string surface_id;
  std::optional<std::string> requested_path;
  std::optional<std::uint64_t> depth;
  std::uint64_t max_entries = 0;
  backend_budget::ScanCacheState cache_state = backend_budget::ScanCacheState::Unsupported;
};

struct ListingLists {
  std::vector<std::string> files;
  std::vector<std::string> directories;
  std::vector<std::string> gitignored_files;
  std::vector<std::string> gitignored_directories;
};

// The response with its content version and size reports.
WorkspaceFilesResponse workspace_files_response(const ListingReport& report, ListingLists lists,
                                                WorkspaceScanState scan_state, bool limit_hit,
                                                std::vector<WorkspaceDirectoryEntry> entries);

// The content version: SHA-256 of the lists written with sorted keys.
std::string listing_source_version(const ListingLists& lists, WorkspaceScanState scan_state, bool limit_hit,
                                   const std::vector<WorkspaceDirectoryEntry>& entries);

// Sets the cache state in both reports.
void set_cache_state(WorkspaceFilesResponse& response, backend_budget::ScanCacheState state);

void sort_and_dedup_workspace_lists(ListingLists& lists);
bool is_special_dependency_dir_name(std::string_view name);
bool is_special_build_artifact_dir_name(std::string_view name);
std::optional<WorkspaceDirectorySpecialKind> special_kind_of_path(std::string_view path);

std::vector<WorkspaceDirectoryEntry> build_initial_directory_entries(const std::vector<std::string>& directories,
                                                                     const std::vector<std::string>& files,
                                                                     bool limit_hit);

// ---- Paths ----

// A workspace-relative path from the front end: trimmed, "\" as "/", no
// leading or trailing "/"; refuses a NUL, "." and ".." components (the
// caller's invalid text) and anything in `.git` ("Cannot access .git
// directory.").
Result<std::string> normalize_workspace_relative_path(std::string_view path, std::string_view empty_message,
                                                      std::string_view invalid_message);
std::filesystem::path normalized_relative_to_pathbuf(std::string_view normalized);

// ---- Scans ----

// The time one listing may take before it answers what it has.
inline constexpr core::NamedTimeout kListingTimeBudget{"workspace_files.listing_budget", std::chrono::milliseconds(1200)};

struct ScanLimits {
  std::uint64_t max_entries = kInitialListingLimit;
  std::uint64_t max_counted = 30000;
  std::uint64_t time_budget_ms = static_cast<std::uint64_t>(kListingTimeBudget.get().count());
};

// The first tree of a workspace; never fails (what cannot be read is left out).
// The scan also gives the source signature of its listing, taken from each
// folder's metadata before that folder is read, so a change made during the
// scan shows as a changed signature later.
struct InitialScan {
  WorkspaceFilesResponse response;
  std::string source_signature;
};
InitialScan scan_workspace_files(const std::filesystem::path& root, const ScanLimits& limits);
WorkspaceFilesResponse list_workspace_files_uncached(const std::filesystem::path& root, std::uint64_t max_entries);
WorkspaceFilesResponse list_workspace_files_uncached(const std::filesystem::path& root, const ScanLimits& limits);

// The children of the folder open at dir_fd (-1: one that could not be
// opened, answered as a partial, empty listing).
WorkspaceFilesResponse list_workspace_directory_children_uncached(const std::filesystem::path& root, int dir_fd,
                                                                  const std::string& requested_path,
                                                                  std::uint64_t max_entries);

std::vector<WorkspaceDirectoryEntry> build_directory_child_entries(const std::string& requested_path, bool any_file,
                                                                   const std::vector<std::string>& directories,
                                                                   bool limit_hit);

// ---- Cache ----

struct WorkspaceListingCacheKey {
  std::string root;
  std::optional<std::string> requested_path;
  std::uint64_t max_entries = 0;
  WorkspaceListingCacheMode mode = WorkspaceListingCacheMode::Initial;
  bool operator==(const WorkspaceListingCacheKey&) const = default;
};

// "mode=Initial;path=;max=12000;schema=workspace-files-v1"
std::string workspace_listing_key_text(WorkspaceListingCacheMode mode, const std::optional<std::string>& requested_path,
                                       std::uint64_t max_entries);
backend_budget::ScanCacheKeySignature workspace_listing_cache_signature(
    const std::string& root, WorkspaceListingCacheMode mode, const std::optional<std::string>& requested_path,
    std::uint64_t max_entries, const std::string& source_signature);

// "<label>:missing" or "<label>:present:<size>:<mtime ms>"
std::string workspace_metadata_signature_part(std::string_view label, const std::filesystem::path& path);
std::vector<std::string> workspace_gitignore_signature_parts(const std::filesystem::path& root,
                                                             const std::optional<std::string>& requested_path);
std::string source_signature_of_parts(std::vector<std::string> parts);
std::string workspace_initial_listing_source_signature(const std::filesystem::path& root,
                                                       const WorkspaceFilesResponse& response);
std::string workspace_directory_source_signature(const std::filesystem::path& directory,
                                                 const std::string& requested_path, const std::filesystem::path& root);

WorkspaceFilesResponse list_workspace_files_inner_with_refresh(const std::filesystem::path& root,
                                                               std::uint64_t max_entries, bool force_refresh);
Result<WorkspaceFilesResponse> list_workspace_directory_children_inner_with_refresh(const std::filesystem::path& root,
                                                                                    std::string_view path,
                                                                                    std::uint64_t max_entries,
                                                                                    bool force_refresh);

// Drops every cached listing (tests).
void clear_workspace_listing_cache();

}  // namespace tolvex::workspace_files

template <>
struct tolvex::types::EnumTraits<tolvex::workspace_files::WorkspaceScanState> {
  static constexpr std::array<std::string_view, 2> names{"complete", "partial"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::workspace_files::WorkspaceDirectoryChildState> {
  static constexpr std::array<std::string_view, 4> names{"unknown", "loaded", "empty", "partial"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::workspace_files::WorkspaceDirectorySpecialKind> {
  static constexpr std::array<std::string_view, 2> names{"dependency", "build_artifact"};
};
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceDirectoryEntry);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceFileListingBudgetMetadata);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceFilesResponse);
