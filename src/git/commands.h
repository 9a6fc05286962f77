#pragma once
// The git panel's commands: reads through libgit2, changes through `git`,
// forwarded to the daemon in remote mode.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_registry/binder.h"
#include "core/result.h"
#include "git/mod.h"

namespace tolvex::git {

struct GitCommandDeps {
  // The registered workspaces; null while no state is loaded.
  std::shared_ptr<const WorkspaceMap> workspaces;
  command_registry::RemoteLink remote;
};

Status register_git_commands(command_registry::Binder& binder, GitCommandDeps deps);

namespace commands {

// The diff a commit message is written from: the selected files' changes, or
// the whole workspace's without a selection. Always local.
Result<std::string> get_workspace_diff_for_commit_scope(const WorkspaceMap& workspaces,
                                                        const std::string& workspace_id,
                                                        const std::optional<std::vector<std::string>>& selection);

}  // namespace commands
}  // namespace tolvex::git
