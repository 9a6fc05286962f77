#pragma once
// The statistics page of one project or all: totals, sessions, days, weeks,
// models, agents and changed lines, aggregated from the session summaries.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "local_usage/workspace_registry.h"
#include "types/local_usage.h"

namespace tolvex::local_usage {

struct StatisticsRequest {
  std::optional<std::string> scope;
  std::optional<std::string> provider;
  std::optional<std::string> date_range;
  std::optional<std::string> workspace_path;
};

std::string engine_label(const types::LocalUsageSessionSummary& session, std::string_view provider_key);

types::LocalUsageStatistics build_usage_statistics(std::vector<types::LocalUsageSessionSummary> sessions,
                                                   std::string_view provider_key, std::string project_path,
                                                   std::string project_name, std::int64_t now_ms);

Result<types::LocalUsageStatistics> scan_local_usage_statistics(std::string_view provider,
                                                                const std::optional<std::string>& workspace_path,
                                                                const std::vector<std::filesystem::path>& roots,
                                                                std::int64_t start_ms, std::string project_path,
                                                                std::string project_name, std::int64_t now_ms);

// The command: resolves the roots under the registry lock, scans on the
// blocking pool.
Result<types::LocalUsageStatistics> local_usage_statistics(const WorkspaceRegistry& workspaces,
                                                           const StatisticsRequest& request);
// The same answer as written text. The text is kept and given again, with
// the new "lastUpdated", while the scanned summaries are the same and the
// clock has moved no session across the range's start or a week's bound.
Result<std::string> local_usage_statistics_text(const WorkspaceRegistry& workspaces,
                                                const StatisticsRequest& request);
// The same at a given clock (milliseconds since the epoch).
Result<std::string> local_usage_statistics_text(const WorkspaceRegistry& workspaces,
                                                const StatisticsRequest& request, std::int64_t now);

}  // namespace tolvex::local_usage
