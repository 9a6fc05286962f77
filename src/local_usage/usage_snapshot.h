#pragma once
// Tokens, agent time and agent runs per local day over the last N days, from
// the Codex session files and the Claude transcripts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "local_usage/workspace_registry.h"
#include "session_logs/log_scan.h"
#include "types/local_usage.h"

namespace tolvex::local_usage {

// The day keys of the last `days` days ending today (local), oldest first.
std::vector<std::string> make_day_keys(std::int64_t now_ms, std::uint32_t days);

Result<types::LocalUsageSnapshot> scan_local_usage_core(std::uint32_t days,
                                                        const std::optional<std::string>& workspace_path,
                                                        const std::vector<std::filesystem::path>& roots);
// The same at the clock reading `now_ms`.
Result<types::LocalUsageSnapshot> scan_local_usage_core(std::uint32_t days,
                                                        const std::optional<std::string>& workspace_path,
                                                        const std::vector<std::filesystem::path>& roots,
                                                        std::int64_t now_ms);

// Per-day totals of one file within a window (for tests that compare readers).
struct SnapshotDay {
  std::int64_t input = 0, cached = 0, output = 0, agent_time_ms = 0, agent_runs = 0;
  bool operator==(const SnapshotDay&) const = default;
};
struct SnapshotFile {
  std::vector<std::pair<std::string, SnapshotDay>> days;  // by day key
  std::vector<std::pair<std::string, std::int64_t>> models;
  bool operator==(const SnapshotFile&) const = default;
};
SnapshotFile scan_codex_snapshot_file(const std::filesystem::path& path, const std::vector<std::string>& window,
                                      const std::optional<std::string>& workspace_path, session_logs::LineReader reader);
SnapshotFile scan_claude_snapshot_file(const std::filesystem::path& path, const std::string& session_id,
                                       const std::vector<std::string>& window, session_logs::LineReader reader);

Result<types::LocalUsageSnapshot> local_usage_snapshot(const WorkspaceRegistry& workspaces,
                                                       std::optional<std::uint32_t> days,
                                                       const std::optional<std::string>& workspace_path);

}  // namespace tolvex::local_usage
