#pragma once
// A workspace's own settings and Codex executable. A change of codexHome or
// codexArgs restarts the workspace's running session and those of its
// connected worktrees whose launch values it changes; a main workspace's setup
// script is copied into its worktrees.

#include <optional>
#include <string>

#include "core/result.h"
#include "types/workspace.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces::settings {

// An empty setup script becomes absent; visibleThreadRootCount into 1..200.
types::WorkspaceSettings normalize_workspace_settings(types::WorkspaceSettings settings);

// The entry with its whole settings replaced (the count clamped), in the
// map; "workspace not found".
Result<types::WorkspaceEntry> apply_workspace_settings_update(SharedWorkspaceMap& workspaces, const std::string& id,
                                                              const types::WorkspaceSettings& settings);

// With `base` (the settings its sender read), only what the sender changed
// in them lands on the settings held now. Saved before any session restarts:
// a save that fails changes nothing held.
Result<types::WorkspaceInfo> update_workspace_settings_core(
    Registry& registry, const std::string& id, const types::WorkspaceSettings& settings,
    const std::optional<types::WorkspaceSettings>& base = std::nullopt);
// Takes effect at the next start; nothing restarts.
Result<types::WorkspaceInfo> update_workspace_codex_bin_core(Registry& registry, const std::string& id,
                                                             const std::optional<std::string>& codex_bin);

}  // namespace tolvex::workspaces::settings
