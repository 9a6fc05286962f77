#pragma once
// The source facts of every Claude transcript that may belong to a
// workspace, for the session catalog: the facts, the diagnostics of what
// gave none, and counts that tell a complete answer from a cut one. Each
// transcript's outcome is kept in a small file of the caller's cache folder
// while the transcript's size and modification time hold.
//
//   auto list = TRY(list_claude_session_source_facts_for_attribution_scopes_with_config(
//       workspace, scopes, std::nullopt, config, cache_dir));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "engine/claude_history/records.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

inline constexpr std::uint32_t kSourceFactCacheSchemaVersion = 1;
inline constexpr std::uint32_t kSourceFactScannerVersion = 2;

struct ClaudeSessionSourceFactCacheStats {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t stale = 0;
  std::uint64_t rebuilds = 0;
  std::uint64_t failures = 0;
  bool operator==(const ClaudeSessionSourceFactCacheStats&) const = default;
};

struct ClaudeSessionSourceFactList {
  std::vector<ClaudeSessionSourceFact> facts;  // newest first
  std::vector<ClaudeSessionScanDiagnostic> diagnostics;
  std::uint64_t scanned_candidates = 0;
  std::uint64_t skipped_candidates = 0;
  ClaudeSessionSourceFactCacheStats cache;
  bool scan_cap_reached = false;  // the limit left facts out
};

// One cache entry file.
struct ClaudeSessionSourceFactCacheEntry {
  std::uint32_t schema_version = kSourceFactCacheSchemaVersion;
  std::uint32_t scanner_version = kSourceFactScannerVersion;
  std::string cache_namespace;
  std::string physical_path;
  std::optional<std::int64_t> file_mtime_ms;
  std::optional<std::uint64_t> file_size_bytes;
  std::optional<ClaudeSessionSourceFact> fact;
  std::vector<ClaudeSessionScanDiagnostic> diagnostics;
};

std::string source_fact_cache_namespace(const std::filesystem::path& projects_dir,
                                        const std::vector<ClaudeSessionAttributionScope>& scopes);
std::string workspace_only_source_fact_cache_namespace(const std::filesystem::path& projects_dir,
                                                       const std::vector<ClaudeSessionAttributionScope>& scopes);
std::filesystem::path source_fact_cache_path(const std::filesystem::path& cache_dir, std::string_view cache_namespace,
                                             const std::filesystem::path& transcript, bool allow_project_fallback);

ClaudeSessionScanOutcome scan_session_source_file_with_cache(
    const std::filesystem::path& path, const std::vector<ClaudeSessionAttributionScope>& scopes,
    bool allow_project_fallback, const std::optional<std::filesystem::path>& cache_dir,
    const std::optional<std::string>& cache_namespace, ClaudeSessionSourceFactCacheStats& stats,
    core::Deadline deadline = core::Deadline::infinity());
ClaudeSessionScanOutcome scan_subagent_source_file(
    const std::filesystem::path& path, const std::string& parent_session_id, bool allow_project_fallback,
    const std::vector<ClaudeSessionAttributionScope>& scopes, const std::optional<std::filesystem::path>& cache_dir,
    const std::optional<std::string>& cache_namespace, ClaudeSessionSourceFactCacheStats& stats,
    core::Deadline deadline = core::Deadline::infinity());

std::vector<ClaudeSessionSourceFact> limit_claude_source_facts_preserving_relationships(
    std::vector<ClaudeSessionSourceFact> facts, std::uint32_t limit);

// Over every project folder; the workspace's own (not its siblings') allow
// the project-folder fallback.
Result<ClaudeSessionSourceFactList> list_claude_session_source_facts_from_base_dir(
    const std::filesystem::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit,
    const std::optional<std::filesystem::path>& cache_dir);
// Over the workspace's project folders only, all with the fallback.
Result<ClaudeSessionSourceFactList> list_workspace_only_claude_session_source_facts_from_base_dir(
    const std::filesystem::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit,
    const std::optional<std::filesystem::path>& cache_dir);
Result<ClaudeSessionSourceFactList> list_claude_session_source_facts_for_attribution_scopes_with_config(
    std::string_view workspace_path, const std::vector<ClaudeSessionAttributionScope>& scopes,
    std::optional<std::uint32_t> limit, const std::optional<EngineConfig>& config,
    const std::optional<std::filesystem::path>& cache_dir);
Result<ClaudeSessionSourceFactList> list_workspace_only_claude_session_source_facts_for_attribution_scopes_with_config(
    std::string_view workspace_path, const std::vector<ClaudeSessionAttributionScope>& scopes,
    std::optional<std::uint32_t> limit, const std::optional<EngineConfig>& config,
    const std::optional<std::filesystem::path>& cache_dir);

// {folder of the storage file}/session-management/source-fact-cache/claude
std::filesystem::path claude_source_fact_cache_dir(const std::filesystem::path& storage_path);

}  // namespace tolvex::engine::claude_history

TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionSourceFactCacheEntry);
