#pragma once
// Codex session files: one summary per file, the per-workspace and global
// listings, and loading one session's lines for the front end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "local_usage/workspace_registry.h"
#include "session_logs/log_scan.h"
#include "types/local_usage.h"

namespace tolvex::local_usage {

inline const core::NamedTimeout kCodexSessionScanTimeout{"local_usage.codex_scan", std::chrono::seconds(60)};

// A summary's timestamp is 0 when no line had one (the caller puts in "now").
std::optional<types::LocalUsageSessionSummary> parse_codex_session_summary(
    const std::filesystem::path& path, const std::optional<std::string>& workspace_path,
    session_logs::LineReader reader = session_logs::LineReader::Fast);

// The cached summary of each session file, in walk order.
using SummaryRefs = std::vector<std::shared_ptr<const types::LocalUsageSessionSummary>>;
SummaryRefs codex_session_summary_refs(const std::optional<std::string>& workspace_path,
                                       const std::vector<std::filesystem::path>& roots);
// Appends copies of the summaries, with "now" for those without a time.
void append_summaries(const SummaryRefs& refs, std::vector<types::LocalUsageSessionSummary>& out);

// Newest first (collection order among equal times), "now" for those
// without a time, the first `keep` only: the cached summaries themselves,
// none copied but those without a time.
SummaryRefs newest_codex_session_summary_refs(const std::optional<std::string>& workspace_path,
                                              const std::vector<std::filesystem::path>& roots,
                                              std::optional<std::size_t> keep = std::nullopt);

// Newest first; files read in parallel, unchanged files from the cache.
std::vector<types::LocalUsageSessionSummary> scan_codex_session_summaries(
    const std::optional<std::string>& workspace_path, const std::vector<std::filesystem::path>& roots);

Result<std::vector<types::LocalUsageSessionSummary>> scan_all_provider_session_summaries(
    const std::optional<std::string>& workspace_path, const std::vector<std::filesystem::path>& roots);

// The workspace's newest `limit` summaries. Waited for up to
// kCodexSessionScanTimeout ("local codex session fallback timed out"), except
// on a blocking-pool thread, which runs the scan itself.
Result<std::vector<types::LocalUsageSessionSummary>> list_codex_session_summaries_for_workspace(
    const WorkspaceRegistry& workspaces, const std::string& workspace_id, std::uint32_t limit);
Result<std::vector<types::LocalUsageSessionSummary>> list_global_codex_session_summaries(
    const WorkspaceRegistry& workspaces, std::uint32_t limit);

// Every non-blank line of the session's file, parsed, in file order. An
// unfinished last line (a session being written) is left out.
Result<std::vector<nlohmann::json>> load_codex_session_entries(const std::string& workspace_path,
                                                               const std::string& session_id,
                                                               const std::vector<std::filesystem::path>& roots);

// The current time for summaries that carry none.
void fill_missing_timestamps(std::vector<types::LocalUsageSessionSummary>& summaries);
// Newest first, keeping collection order among equal times.
void sort_newest_first(std::vector<types::LocalUsageSessionSummary>& summaries);

}  // namespace tolvex::local_usage
