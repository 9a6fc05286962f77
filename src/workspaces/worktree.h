#pragma once
// Copies of a workspace: a full clone into a copies folder, registered as a
// new main workspace with its own Codex session, whose origin is the source's
// origin rather than the source folder.

#include <string>

#include "core/result.h"
#include "types/workspace.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces::worktree {

struct CloneRequest {
  std::string source_workspace_id;
  std::string copy_name;
  std::string copies_folder;
};
// The copies folder must be absolute (absolute_workspace_path) and the source
// a git repository ("Source workspace is not a git repository."), both asked
// before anything is made; a failure takes away the clone and the copies
// folders this call made, never a folder that was there before.
Result<types::WorkspaceInfo> add_clone_core(Registry& registry, const CloneRequest& request);

// A relative local remote URL made absolute against the folder it was read
// in; any other URL unchanged.
std::string absolute_remote_url(const std::string& url, const std::string& folder);

}  // namespace tolvex::workspaces::worktree
