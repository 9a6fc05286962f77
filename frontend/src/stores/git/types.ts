// The shapes of the git panel's command answers, named by the commands that
// answer them, so a field renamed on the native side fails the type check
// here. The readers take what came defensively: a remote daemon of another
// version may leave a key out, and a missing list reads as empty, never as a
// crash.
import type { CommandMap } from "../../native";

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
type GitPrExistingPullRequest = NonNullable<GitPrWorkflowResult["existingPr"]>;
export type GitCommitDiff = Answer<"get_git_commit_diff">[number];

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {});
const str = (v: unknown, d = ""): string => (typeof v === "string" ? v : d);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const bool = (v: unknown): boolean => v === true;
const arr = <T>(v: unknown, read: (x: unknown) => T): T[] => (Array.isArray(v) ? v.map(read) : []);
const optStr = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function readFileStatus(v: unknown): GitFileStatus {
  const o = obj(v);
  return { path: str(o.path), status: str(o.status), additions: num(o.additions), deletions: num(o.deletions) };
}

export function readStatus(v: unknown): GitStatus {
  const o = obj(v);
  return {
    isGitRepository: o.isGitRepository !== false,
    branchName: str(o.branchName),
    files: arr(o.files, readFileStatus),
    stagedFiles: arr(o.stagedFiles, readFileStatus),
    unstagedFiles: arr(o.unstagedFiles, readFileStatus),
    totalAdditions: num(o.totalAdditions),
    totalDeletions: num(o.totalDeletions),
  };
}

export function readFileDiff(v: unknown): GitFileDiff {
  const o = obj(v);
  return {
    path: str(o.path),
    diff: str(o.diff),
    isBinary: bool(o.isBinary),
    isImage: bool(o.isImage),
    oldImageData: optStr(o.oldImageData),
    newImageData: optStr(o.newImageData),
    oldImageMime: optStr(o.oldImageMime),
    newImageMime: optStr(o.newImageMime),
    imageDataOmitted: bool(o.imageDataOmitted),
  };
}

export function readHistoryCommit(v: unknown): GitHistoryCommit {
  const o = obj(v);
  return {
    sha: str(o.sha),
    shortSha: str(o.shortSha) || str(o.sha).slice(0, 7),
    summary: str(o.summary),
    message: str(o.message),
    author: str(o.author),
    authorEmail: str(o.authorEmail),
    timestamp: num(o.timestamp),
    parents: arr(o.parents, (x) => str(x)),
    refs: arr(o.refs, (x) => str(x)),
  };
}

export function readHistory(v: unknown): GitHistoryResponse {
  const o = obj(v);
  return {
    snapshotId: str(o.snapshotId),
    total: num(o.total),
    offset: num(o.offset),
    limit: num(o.limit),
    hasMore: bool(o.hasMore),
    commits: arr(o.commits, readHistoryCommit),
  };
}

export function readCommitDetails(v: unknown): GitCommitDetails {
  const o = obj(v);
  return {
    sha: str(o.sha),
    summary: str(o.summary),
    message: str(o.message),
    author: str(o.author),
    authorEmail: str(o.authorEmail),
    committer: str(o.committer),
    committerEmail: str(o.committerEmail),
    authorTime: num(o.authorTime),
    commitTime: num(o.commitTime),
    parents: arr(o.parents, (x) => str(x)),
    files: arr(o.files, (f) => {
      const x = obj(f);
      return {
        path: str(x.path),
        oldPath: optStr(x.oldPath),
        status: str(x.status),
        additions: num(x.additions),
        deletions: num(x.deletions),
        isBinary: bool(x.isBinary),
        isImage: bool(x.isImage),
        diff: str(x.diff),
        lineCount: num(x.lineCount),
        truncated: bool(x.truncated),
      };
    }),
    totalAdditions: num(o.totalAdditions),
    totalDeletions: num(o.totalDeletions),
  };
}

export function readPushPreview(v: unknown): GitPushPreview {
  const o = obj(v);
  return {
    sourceBranch: str(o.sourceBranch),
    targetRemote: str(o.targetRemote),
    targetBranch: str(o.targetBranch),
    targetRef: str(o.targetRef),
    targetFound: bool(o.targetFound),
    hasMore: bool(o.hasMore),
    commits: arr(o.commits, readHistoryCommit),
  };
}

function readBranch(v: unknown): GitBranchItem {
  const o = obj(v);
  return {
    name: str(o.name),
    isCurrent: bool(o.isCurrent),
    isRemote: bool(o.isRemote),
    remote: optStr(o.remote),
    lastCommit: num(o.lastCommit),
    headSha: optStr(o.headSha),
    ahead: num(o.ahead),
    behind: num(o.behind),
    upstream: optStr(o.upstream),
  };
}

export function readBranches(v: unknown): GitBranches {
  const o = obj(v);
  return {
    localBranches: arr(o.localBranches, readBranch),
    remoteBranches: arr(o.remoteBranches, readBranch),
    currentBranch: optStr(o.currentBranch),
    isRepository: o.repositoryState !== "not_git_repository",
  };
}

export function readCompare(v: unknown): GitBranchCompare {
  const o = obj(v);
  return { targetOnlyCommits: arr(o.targetOnlyCommits, readHistoryCommit), currentOnlyCommits: arr(o.currentOnlyCommits, readHistoryCommit) };
}

export function readUpdateResult(v: unknown): GitBranchUpdateResult {
  const o = obj(v);
  return { branch: str(o.branch), status: str(o.status), reason: optStr(o.reason), message: str(o.message), worktreePath: optStr(o.worktreePath) };
}

function readLogEntry(v: unknown): GitLogEntry {
  const o = obj(v);
  return { sha: str(o.sha), summary: str(o.summary), author: str(o.author), timestamp: num(o.timestamp) };
}

export function readLog(v: unknown): GitLog {
  const o = obj(v);
  return {
    total: num(o.total),
    entries: arr(o.entries, readLogEntry),
    ahead: num(o.ahead),
    behind: num(o.behind),
    aheadEntries: arr(o.aheadEntries, readLogEntry),
    behindEntries: arr(o.behindEntries, readLogEntry),
    upstream: optStr(o.upstream),
  };
}

const author = (v: unknown): GitHubAuthor | null => (v && typeof v === "object" ? { login: str(obj(v).login) } : null);

export function readIssues(v: unknown): GitHubIssues {
  const o = obj(v);
  return {
    total: num(o.total),
    issues: arr(o.issues, (x) => {
      const i = obj(x);
      return { number: num(i.number), title: str(i.title), url: str(i.url), updatedAt: str(i.updatedAt) };
    }),
  };
}

export function readPullRequests(v: unknown): GitHubPullRequests {
  const o = obj(v);
  return {
    total: num(o.total),
    pullRequests: arr(o.pullRequests, (x) => {
      const p = obj(x);
      return {
        number: num(p.number),
        title: str(p.title),
        url: str(p.url),
        updatedAt: str(p.updatedAt),
        createdAt: str(p.createdAt),
        body: str(p.body),
        headRefName: str(p.headRefName),
        baseRefName: str(p.baseRefName),
        isDraft: bool(p.isDraft),
        author: author(p.author),
      };
    }),
  };
}

export function readComments(v: unknown): GitHubComment[] {
  return arr(v, (x) => {
    const c = obj(x);
    return { id: num(c.id), body: str(c.body), createdAt: str(c.createdAt), url: str(c.url), author: author(c.author) };
  });
}

export function readPrDiffs(v: unknown): GitHubPullRequestDiff[] {
  return arr(v, (x) => {
    const d = obj(x);
    return { path: str(d.path), status: str(d.status), diff: str(d.diff) };
  });
}

export function readPrDefaults(v: unknown): GitPrWorkflowDefaults {
  const o = obj(v);
  return {
    upstreamRepo: str(o.upstreamRepo),
    baseBranch: str(o.baseBranch),
    headOwner: str(o.headOwner),
    headBranch: str(o.headBranch),
    title: str(o.title),
    body: str(o.body),
    commentBody: str(o.commentBody),
    canCreate: bool(o.canCreate),
    disabledReason: optStr(o.disabledReason),
  };
}

function readExistingPr(v: unknown): GitPrExistingPullRequest | null {
  if (!v || typeof v !== "object") return null;
  const p = obj(v);
  return {
    number: num(p.number),
    title: str(p.title),
    url: str(p.url),
    state: str(p.state),
    headRefName: str(p.headRefName),
    baseRefName: str(p.baseRefName),
  };
}

export function readPrResult(v: unknown): GitPrWorkflowResult {
  const o = obj(v);
  return {
    ok: bool(o.ok),
    status: str(o.status),
    message: str(o.message),
    errorCategory: optStr(o.errorCategory),
    nextActionHint: optStr(o.nextActionHint),
    prUrl: optStr(o.prUrl),
    prNumber: typeof o.prNumber === "number" ? o.prNumber : null,
    existingPr: readExistingPr(o.existingPr),
    retryCommand: optStr(o.retryCommand),
    stages: arr(o.stages, (x) => {
      const s = obj(x);
      return { key: str(s.key), status: str(s.status), detail: str(s.detail), command: optStr(s.command), stdout: optStr(s.stdout), stderr: optStr(s.stderr) };
    }),
  };
}

export function readCommitDiffs(v: unknown): GitCommitDiff[] {
  return arr(v, (x) => {
    const d = obj(x);
    return {
      path: str(d.path),
      status: str(d.status),
      diff: str(d.diff),
      isBinary: bool(d.isBinary),
      isImage: bool(d.isImage),
      oldImageData: optStr(d.oldImageData),
      newImageData: optStr(d.newImageData),
      oldImageMime: optStr(d.oldImageMime),
      newImageMime: optStr(d.newImageMime),
    };
  });
}
