// What the workspace views offer, by what this page's side serves.
import { isAvailable } from "../../native";

export const listWorkspaceSessionsAvailable = () => isAvailable("list_workspace_sessions");
export const addCloneAvailable = () => isAvailable("add_clone");
export const runWorkspaceCommandAvailable = () => isAvailable("run_workspace_command");
export const runSpecCommandAvailable = () => isAvailable("run_spec_command");
export const renameWorktreeAvailable = () => isAvailable("rename_worktree");
export const renameWorktreeUpstreamAvailable = () => isAvailable("rename_worktree_upstream");
export const applyWorktreeChangesAvailable = () => isAvailable("apply_worktree_changes");
