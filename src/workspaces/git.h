#pragma once
// Carrying a worktree's uncommitted work over to its parent: staged,
// unstaged and untracked changes as one binary patch, applied to the
// parent's working tree with git's three-way apply. Always local.

#include <string>

#include "core/result.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces::git {

Status apply_worktree_changes_core(Registry& registry, const std::string& id);

}  // namespace tolvex::workspaces::git
