#pragma once
// The Codex commands' cores that need no session: remembering an approval as a
// prefix rule of the workspace's Codex home, and the model its configuration
// names.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"

namespace tolvex::codex_threads {

using WorkspaceTable = core::Synchronized<storage::WorkspaceMap>;

// The workspace's Codex home (its own, a worktree's parent's, else the
// default); "workspace not found", "Unable to resolve CODEX_HOME".
Result<std::filesystem::path> workspace_codex_home(const WorkspaceTable& workspaces, std::string_view workspace_id);

// Appends a prefix rule for the command (tokens trimmed, blank ones dropped)
// to <Codex home>/rules/default.rules; the rules file's path.
Result<std::filesystem::path> remember_approval_rule_core(const WorkspaceTable& workspaces,
                                                          std::string_view workspace_id,
                                                          const std::vector<std::string>& command);

// The model the workspace's Codex configuration names, if any.
Result<std::optional<std::string>> get_config_model_core(const WorkspaceTable& workspaces,
                                                         std::string_view workspace_id);

}  // namespace tolvex::codex_threads
