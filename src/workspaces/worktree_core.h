#pragma once
// Worktrees of a main workspace: folders under <data>/worktrees/<parent id>/,
// one git worktree on a branch of its own each, registered as workspaces of
// kind worktree with their own Codex session. Creation, rename (local and on
// the remote), removal, applying a worktree's uncommitted work to its parent,
// and the names and folders clones share.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "types/workspace.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces::worktree_core {

// ASCII letters, digits, "-", "." and "_" kept, every other character one
// "-", leading and trailing "-" stripped; the fallback when nothing is left.
std::string sanitize_name(std::string_view name, std::string_view fallback);
// base/name, else the first free base/name-N (N = 2..999), else base/name.
std::filesystem::path unique_worktree_path_best_effort(const std::filesystem::path& base, std::string_view name);
// The same, where the worktree's current folder counts as free; an error
// when every candidate is taken.
Result<std::filesystem::path> unique_worktree_path_for_rename(const std::filesystem::path& base,
                                                              std::string_view name,
                                                              const std::filesystem::path& current);
// "VALIDATION_ERROR: <message>".
std::string validation_error(std::string_view message);
Status validate_local_branch_name_for_worktree(std::string_view branch);
Result<std::string> resolve_base_ref_to_commit(const std::filesystem::path& folder, const std::string& base);

struct WorktreeAndParent {
  types::WorkspaceEntry entry;
  types::WorkspaceEntry parent;
};
// The worktree's entry and its registered parent: "workspace not found",
// "Not a worktree workspace.", "worktree parent not found".
Result<WorktreeAndParent> find_worktree(Registry& registry, const std::string& id);

struct AddWorktreeRequest {
  std::string parent_id;
  std::string branch;
  std::optional<std::string> base_ref;
  bool publish_to_origin = true;
};
Result<types::WorkspaceInfo> add_worktree_core(Registry& registry, const AddWorktreeRequest& request);

// Renames the branch, moves the folder after it, rewrites the entry and
// restarts a running session in the new folder.
Result<types::WorkspaceInfo> rename_worktree_core(Registry& registry, const std::string& id,
                                                  const std::string& branch);
// Pushes the renamed branch, deletes the old one where it was published and
// sets the upstream. `old_branch` must be the branch the worktree tracked
// before and `new_branch` its branch now.
Status rename_worktree_upstream_core(Registry& registry, const std::string& id, const std::string& old_branch,
                                     const std::string& new_branch);

// Kind checks first, before the callers close anything.
Status check_removable_workspace(Registry& registry, const std::string& id);
Status check_removable_worktree(Registry& registry, const std::string& id);
// The main workspace goes only when all its worktrees went; the error names
// each worktree that stayed.
Status remove_workspace_core(Registry& registry, const std::string& id);
Status remove_worktree_core(Registry& registry, const std::string& id);

// The setup script's marker file: <data>/worktree-setup/<id>.ran.
std::filesystem::path worktree_setup_marker_path(const std::filesystem::path& data_dir, const std::string& id);
Result<types::WorktreeSetupStatus> worktree_setup_status_core(Registry& registry, const std::string& id);
Status worktree_setup_mark_ran_core(Registry& registry, const std::string& id);

// POSIX single quotes: the text reaches a shell as one word, unexpanded.
std::string shell_quote(std::string_view text);

}  // namespace tolvex::workspaces::worktree_core
