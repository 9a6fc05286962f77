// The git panel's commands, each with its parameters. Every call goes
// through native/invoke once the command is in the generated command table;
// names the table does not list yet go straight to the bridge, so the panel
// works in the window and through the daemon alike until then.
import { bridge, CommandError, errorText, invoke, NotAvailableError, type CommandName } from "../native";
import { COMMAND_INFO } from "../native/commands.generated";

type W = { workspaceId: string };
type WP = W & { path: string };

export interface GitCommands {
  get_git_status: W;
  get_git_diffs: W;
  get_git_file_full_diff: WP;
  get_git_log: W & { limit?: number | null };
  get_git_commit_history: W & {
    branch?: string | null;
    query?: string | null;
    author?: string | null;
    dateFrom?: number | null;
    dateTo?: number | null;
    snapshotId?: string | null;
    offset?: number | null;
    limit?: number | null;
  };
  get_git_commit_details: W & { commitHash: string; maxDiffLines?: number | null };
  get_git_commit_diff: W & { sha: string; path?: string | null; contextLines?: number | null };
  get_git_push_preview: W & { remote: string; branch: string; limit?: number | null };
  get_git_remote: W;
  stage_git_file: WP;
  stage_git_all: W;
  unstage_git_file: WP;
  revert_git_file: WP;
  revert_git_all: W;
  commit_git: W & { message: string };
  reset_git_commit: W & { commitHash: string; mode: string };
  revert_commit: W & { commitHash: string };
  cherry_pick_commit: W & { commitHash: string };
  git_fetch: W & { remote?: string | null };
  pull_git: W & { remote?: string | null; branch?: string | null; strategy?: string | null; noCommit?: boolean | null; noVerify?: boolean | null };
  push_git: W & {
    remote?: string | null;
    branch?: string | null;
    forceWithLease?: boolean | null;
    pushTags?: boolean | null;
    runHooks?: boolean | null;
    pushToGerrit?: boolean | null;
    topic?: string | null;
    reviewers?: string | null;
    cc?: string | null;
  };
  sync_git: W;
  list_git_branches: W;
  get_git_branch_compare_commits: W & { targetBranch: string; currentBranch: string; limit?: number | null };
  get_git_branch_diff_between_branches: W & { fromBranch: string; toBranch: string };
  get_git_worktree_diff_against_branch: W & { branch: string };
  get_git_branch_file_diff_between_branches: W & { fromBranch: string; toBranch: string; path: string };
  get_git_worktree_file_diff_against_branch: W & { branch: string; path: string };
  create_git_branch: W & { name: string };
  create_git_branch_from_branch: W & { name: string; sourceBranch: string };
  create_git_branch_from_commit: W & { name: string; commitHash: string };
  checkout_git_branch: W & { name: string };
  rename_git_branch: W & { oldName: string; newName: string };
  delete_git_branch: W & { name: string; force?: boolean | null };
  update_git_branch: W & { branchName: string };
  merge_git_branch: W & { name: string };
  rebase_git_branch: W & { ontoBranch: string };
  get_github_issues: W;
  get_github_pull_requests: W;
  get_github_pull_request_diff: W & { prNumber: number };
  get_github_pull_request_comments: W & { prNumber: number };
  get_git_pr_workflow_defaults: W;
  create_git_pr_workflow: W & {
    upstreamRepo: string;
    baseBranch: string;
    headOwner: string;
    headBranch: string;
    title: string;
    body?: string | null;
    commentAfterCreate?: boolean | null;
    commentBody?: string | null;
  };
  generate_commit_message: W & { language?: string | null; selectedPaths?: string[] | null };
}

export type GitCommand = keyof GitCommands;

export async function gitCall<K extends GitCommand>(name: K, params: GitCommands[K]): Promise<unknown> {
  if (name in COMMAND_INFO) return invoke(name as CommandName as never, params as never);
  const ipc = bridge();
  if (!ipc) throw new NotAvailableError(name);
  try {
    return await ipc.invoke(name, params);
  } catch (error) {
    throw new CommandError(name, errorText(error));
  }
}
