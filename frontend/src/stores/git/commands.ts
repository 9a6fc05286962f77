// The git panel's commands, called through native/invoke and typed by the
// generated command table; the answers are read by the readers in ./types.
import { command, type CommandName, invoke, isAvailable, type Params } from "../../native";

export type GitCommand =
  | "get_git_status"
  | "get_git_diffs"
  | "get_git_file_full_diff"
  | "get_git_log"
  | "get_git_commit_history"
  | "get_git_commit_details"
  | "get_git_commit_diff"
  | "get_git_push_preview"
  | "get_git_remote"
  | "resolve_git_commit_ref"
  | "stage_git_file"
  | "stage_git_all"
  | "unstage_git_file"
  | "revert_git_file"
  | "revert_git_all"
  | "commit_git"
  | "reset_git_commit"
  | "revert_commit"
  | "cherry_pick_commit"
  | "git_fetch"
  | "pull_git"
  | "push_git"
  | "sync_git"
  | "list_git_branches"
  | "get_git_branch_compare_commits"
  | "get_git_branch_diff_between_branches"
  | "get_git_worktree_diff_against_branch"
  | "get_git_branch_file_diff_between_branches"
  | "get_git_worktree_file_diff_against_branch"
  | "create_git_branch"
  | "create_git_branch_from_branch"
  | "create_git_branch_from_commit"
  | "checkout_git_branch"
  | "rename_git_branch"
  | "delete_git_branch"
  | "update_git_branch"
  | "merge_git_branch"
  | "rebase_git_branch"
  | "get_github_issues"
  | "get_github_pull_requests"
  | "get_github_pull_request_diff"
  | "get_github_pull_request_comments"
  | "get_git_pr_workflow_defaults"
  | "create_git_pr_workflow"
  | "generate_commit_message";

export type GitCommands = { [K in GitCommand]: Params<K> };

export async function gitCall<K extends GitCommand & CommandName>(name: K, params: Params<K>): Promise<unknown> {
  return (invoke as unknown as (command: K, params: Params<K>) => Promise<unknown>)(name, params);
}

// What views outside the git panel read of a workspace's git.
export const getGitStatus = command("get_git_status");
export const getGitStatusAvailable = () => isAvailable("get_git_status");
export const getCommitMessagePrompt = command("get_commit_message_prompt");
export const getCommitMessagePromptAvailable = () => isAvailable("get_commit_message_prompt");
export const getGitRemoteAvailable = () => isAvailable("get_git_remote");
export const generateCommitMessageAvailable = () => isAvailable("generate_commit_message");
