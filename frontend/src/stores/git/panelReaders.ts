// The readers of the git answers that only the panels' own views ask for
// (history, compare, push, pull requests): apart from the git store's, so they
// load with those views rather than with the first paint.
import { readListOr } from "../../native/readers/fields.generated";
import { readGitBranchCompareCommitSets } from "../../native/readers/GitBranchCompareCommitSets.generated";
import { readGitBranchUpdateResult } from "../../native/readers/GitBranchUpdateResult.generated";
import { readGitCommitDetails } from "../../native/readers/GitCommitDetails.generated";
import { readGitCommitDiff } from "../../native/readers/GitCommitDiff.generated";
import { readGitHistoryCommit } from "../../native/readers/GitHistoryCommit.generated";
import { readGitHistoryResponse } from "../../native/readers/GitHistoryResponse.generated";
import { readGitHubIssuesResponse } from "../../native/readers/GitHubIssuesResponse.generated";
import { readGitHubPullRequestComment } from "../../native/readers/GitHubPullRequestComment.generated";
import { readGitHubPullRequestDiff } from "../../native/readers/GitHubPullRequestDiff.generated";
import { readGitHubPullRequestsResponse } from "../../native/readers/GitHubPullRequestsResponse.generated";
import { readGitPrWorkflowDefaults } from "../../native/readers/GitPrWorkflowDefaults.generated";
import { readGitPrWorkflowResult } from "../../native/readers/GitPrWorkflowResult.generated";
import { readGitPushPreviewResponse } from "../../native/readers/GitPushPreviewResponse.generated";
import type { GitBranchCompare, GitBranchUpdateResult, GitCommitDetails, GitCommitDiff, GitHistoryCommit, GitHistoryResponse, GitHubComment, GitHubIssues, GitHubPullRequestDiff, GitHubPullRequests, GitPrWorkflowDefaults, GitPrWorkflowResult, GitPushPreview } from "./types";

export const readHistoryCommit: (v: unknown) => GitHistoryCommit = readGitHistoryCommit;
export const readHistory: (v: unknown) => GitHistoryResponse = readGitHistoryResponse;
export const readCommitDetails: (v: unknown) => GitCommitDetails = readGitCommitDetails;
export const readPushPreview: (v: unknown) => GitPushPreview = readGitPushPreviewResponse;
export const readCompare: (v: unknown) => GitBranchCompare = readGitBranchCompareCommitSets;
export const readUpdateResult: (v: unknown) => GitBranchUpdateResult = readGitBranchUpdateResult;
export const readIssues: (v: unknown) => GitHubIssues = readGitHubIssuesResponse;
export const readPullRequests: (v: unknown) => GitHubPullRequests = readGitHubPullRequestsResponse;
export const readPrDefaults: (v: unknown) => GitPrWorkflowDefaults = readGitPrWorkflowDefaults;
export const readPrResult: (v: unknown) => GitPrWorkflowResult = readGitPrWorkflowResult;

export function readComments(v: unknown): GitHubComment[] {
  return readListOr(v, readGitHubPullRequestComment, []);
}
export function readPrDiffs(v: unknown): GitHubPullRequestDiff[] {
  return readListOr(v, readGitHubPullRequestDiff, []);
}
export function readCommitDiffs(v: unknown): GitCommitDiff[] {
  return readListOr(v, readGitCommitDiff, []);
}
