#pragma once
// Health of one workspace's memory folder: how complete its turn records are,
// which turns are recorded more than once, which day files cannot be read;
// and reconcile, which fills the most complete record of each duplicate turn
// from the others (it never removes a record).

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "project_memory/model.h"

namespace tolvex::project_memory {

// Day files by name, shard 000 included; empty when the folder is missing.
Result<std::vector<std::filesystem::path>> workspace_memory_files(const std::filesystem::path& folder);
std::vector<ProjectMemoryDuplicateTurnGroup> duplicate_turn_groups(const std::vector<ProjectMemoryItem>& items);
// Fills the target's blank turn texts from the source; true when it changed.
bool merge_turn_item(ProjectMemoryItem& target, const ProjectMemoryItem& source);

Result<ProjectMemoryDiagnosticsResult> diagnose_workspace_memories(std::string_view workspace_id,
                                                                   const std::filesystem::path& folder);
Result<ProjectMemoryReconcileResult> reconcile_workspace_memories(std::string_view workspace_id,
                                                                  const std::filesystem::path& folder, bool dry_run);

}  // namespace tolvex::project_memory
