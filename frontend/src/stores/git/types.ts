// The shapes of the git panel's command answers, named by the commands that
// answer them, so a field renamed on the native side fails the type check
// here. The readers are the generated ones: a remote daemon of another
// version may leave a key out, and it reads as the native record's default,
// never as a crash.
import { type CommandMap } from "../../native";
import { fieldsOf } from "../../native/readers/fields.generated";
import { readGitBranchListResponse } from "../../native/readers/GitBranchListResponse.generated";
import { readGitFileDiff } from "../../native/readers/GitFileDiff.generated";
import { readGitFileStatus } from "../../native/readers/GitFileStatus.generated";
import { readGitLogResponse } from "../../native/readers/GitLogResponse.generated";
import { readGitStatusSnapshot } from "../../native/readers/GitStatusSnapshot.generated";

type Answer<K extends keyof CommandMap> = CommandMap[K]["answer"];

export type GitStatus = Answer<"get_git_status">;
export type GitFileStatus = GitStatus["files"][number];
export type GitFileDiff = Answer<"get_git_diffs">[number];
export type GitHistoryResponse = Answer<"get_git_commit_history">;
export type GitHistoryCommit = GitHistoryResponse["commits"][number];
export type GitCommitDetails = Answer<"get_git_commit_details">;
export type GitCommitFileChange = GitCommitDetails["files"][number];
export type GitPushPreview = Answer<"get_git_push_preview">;
type GitBranchList = Answer<"list_git_branches">;
export type GitBranchItem = GitBranchList["localBranches"][number];
// The listing as the panel holds it: whether the folder is a repository
// instead of the answer's repositoryState.
export type GitBranches = Pick<GitBranchList, "localBranches" | "remoteBranches" | "currentBranch"> & {
  isRepository: boolean;
};
export type GitBranchCompare = Answer<"get_git_branch_compare_commits">;
export type GitBranchUpdateResult = Answer<"update_git_branch">;
export type GitLog = Answer<"get_git_log">;
export type GitLogEntry = GitLog["entries"][number];
export type GitHubIssues = Answer<"get_github_issues">;
export type GitHubIssue = GitHubIssues["issues"][number];
export type GitHubPullRequests = Answer<"get_github_pull_requests">;
export type GitHubPullRequest = GitHubPullRequests["pullRequests"][number];
export type GitHubAuthor = NonNullable<GitHubPullRequest["author"]>;
export type GitHubComment = Answer<"get_github_pull_request_comments">[number];
export type GitHubPullRequestDiff = Answer<"get_github_pull_request_diff">[number];
export type GitPrWorkflowDefaults = Answer<"get_git_pr_workflow_defaults">;
export type GitPrWorkflowResult = Answer<"create_git_pr_workflow">;
export type GitPrWorkflowStage = GitPrWorkflowResult["stages"][number];
export type GitCommitDiff = Answer<"get_git_commit_diff">[number];

export const readFileStatus: (v: unknown) => GitFileStatus = readGitFileStatus;
export const readFileDiff: (v: unknown) => GitFileDiff = readGitFileDiff;
export const readLog: (v: unknown) => GitLog = readGitLogResponse;


// An answer that is not an object at all (an older daemon's error shape)
// still counts as a repository: only an explicit false says otherwise.
export function readStatus(v: unknown): GitStatus {
  return { ...readGitStatusSnapshot(v), isGitRepository: fieldsOf(v).isGitRepository !== false };
}

export function readBranches(v: unknown): GitBranches {
  const { localBranches, remoteBranches, currentBranch, repositoryState } = readGitBranchListResponse(v);
  return { localBranches, remoteBranches, currentBranch, isRepository: repositoryState !== "not_git_repository" };
}
