#pragma once
// Sharing agents between installations: an export file of chosen agents, a
// preview of what importing one would add or replace, and the import itself
// under a conflict strategy ("skip", "overwrite", "duplicate").

#include <cstdint>
#include <string>
#include <vector>

#include "assistant_resources/agents.h"
#include "core/result.h"

namespace tolvex::assistant_resources {

inline constexpr std::string_view kAgentExportFormat = "claude-code-agents-export-v1";
inline constexpr std::uint64_t kAgentImportMaxBytes = 5'242'880;

struct AgentExportPayload {
  std::string format{kAgentExportFormat};
  std::string export_time;
  std::uint64_t agent_count = 0;
  std::vector<AgentConfig> agents;
};

struct AgentImportPreviewItem {
  AgentConfig data;
  std::string status;
  bool conflict = false;
};

struct AgentImportPreviewSummary {
  std::uint64_t total = 0;
  std::uint64_t new_count = 0;
  std::uint64_t update_count = 0;
};

struct AgentImportPreviewResult {
  std::vector<AgentImportPreviewItem> items;
  AgentImportPreviewSummary summary;
};

struct AgentImportApplyResult {
  bool success = true;
  std::uint64_t imported = 0;
  std::uint64_t updated = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> errors;
};

// "%Y-%m-%d %H:%M:%S" in the local time zone.
std::string local_export_time(std::int64_t unix_seconds);

Status agent_export(const std::vector<std::string>& agent_ids, const std::string& path);
Result<std::vector<AgentConfig>> read_import_file(const std::string& path);
Result<AgentImportPreviewResult> agent_import_preview(const std::string& path);
Result<AgentImportApplyResult> agent_import_apply(std::vector<AgentConfig> agents, const std::string& strategy);

}  // namespace tolvex::assistant_resources

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentExportPayload);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentImportPreviewItem);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentImportPreviewSummary);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentImportPreviewResult);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentImportApplyResult);
