// The shapes of the git panel's command answers as the page reads them. The
// readers take what came defensively: a remote daemon of another version may
// leave a key out, and a missing list reads as empty, never as a crash.

export interface GitFileStatus {
  path: string;
  status: string;
  additions: number;
  deletions: number;
}

export interface GitStatus {
  isGitRepository: boolean;
  branchName: string;
  files: GitFileStatus[];
  stagedFiles: GitFileStatus[];
  unstagedFiles: GitFileStatus[];
  totalAdditions: number;
  totalDeletions: number;
}

export interface GitFileDiff {
  path: string;
  diff: string;
  isBinary: boolean;
  isImage: boolean;
  oldImageData?: string | null;
  newImageData?: string | null;
  oldImageMime?: string | null;
  newImageMime?: string | null;
  imageDataOmitted?: boolean;
}

export interface GitHistoryCommit {
  sha: string;
  shortSha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  timestamp: number;
  parents: string[];
  refs: string[];
}

export interface GitHistoryResponse {
  snapshotId: string;
  total: number;
  offset: number;
  limit: number;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export interface GitCommitFileChange {
  path: string;
  oldPath?: string | null;
  status: string;
  additions: number;
  deletions: number;
  isBinary: boolean;
  isImage: boolean;
  diff: string;
  lineCount: number;
  truncated: boolean;
}

export interface GitCommitDetails {
  sha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  committer: string;
  committerEmail: string;
  authorTime: number;
  commitTime: number;
  parents: string[];
  files: GitCommitFileChange[];
  totalAdditions: number;
  totalDeletions: number;
}

export interface GitPushPreview {
  sourceBranch: string;
  targetRemote: string;
  targetBranch: string;
  targetRef: string;
  targetFound: boolean;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export interface GitBranchItem {
  name: string;
  isCurrent: boolean;
  isRemote: boolean;
  remote?: string | null;
  lastCommit: number;
  headSha?: string | null;
  ahead: number;
  behind: number;
  upstream?: string | null;
}

export interface GitBranches {
  localBranches: GitBranchItem[];
  remoteBranches: GitBranchItem[];
  currentBranch: string | null;
  isRepository: boolean;
}

export interface GitBranchCompare {
  targetOnlyCommits: GitHistoryCommit[];
  currentOnlyCommits: GitHistoryCommit[];
}

export interface GitBranchUpdateResult {
  branch: string;
  status: string;
  reason?: string | null;
  message: string;
  worktreePath?: string | null;
}

export interface GitLogEntry {
  sha: string;
  summary: string;
  author: string;
  timestamp: number;
}

export interface GitLog {
  total: number;
  entries: GitLogEntry[];
  ahead: number;
  behind: number;
  aheadEntries: GitLogEntry[];
  behindEntries: GitLogEntry[];
  upstream?: string | null;
}

export interface GitHubIssue {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
}

export interface GitHubAuthor {
  login: string;
}

export interface GitHubPullRequest {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
  createdAt: string;
  body: string;
  headRefName: string;
  baseRefName: string;
  isDraft: boolean;
  author?: GitHubAuthor | null;
}

export interface GitHubComment {
  id: number;
  body: string;
  createdAt: string;
  url: string;
  author?: GitHubAuthor | null;
}

export interface GitHubPullRequestDiff {
  path: string;
  status: string;
  diff: string;
}

export interface GitPrWorkflowDefaults {
  upstreamRepo: string;
  baseBranch: string;
  headOwner: string;
  headBranch: string;
  title: string;
  body: string;
  commentBody: string;
  canCreate: boolean;
  disabledReason?: string | null;
}

export interface GitPrWorkflowStage {
  key: string;
  status: string;
  detail: string;
  command?: string | null;
  stdout?: string | null;
  stderr?: string | null;
}

export interface GitPrWorkflowResult {
  ok: boolean;
  status: string;
  message: string;
  errorCategory?: string | null;
  nextActionHint?: string | null;
  prUrl?: string | null;
  prNumber?: number | null;
  retryCommand?: string | null;
  stages: GitPrWorkflowStage[];
}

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

export function readIssues(v: unknown): { total: number; issues: GitHubIssue[] } {
  const o = obj(v);
  return {
    total: num(o.total),
    issues: arr(o.issues, (x) => {
      const i = obj(x);
      return { number: num(i.number), title: str(i.title), url: str(i.url), updatedAt: str(i.updatedAt) };
    }),
  };
}

export function readPullRequests(v: unknown): { total: number; pullRequests: GitHubPullRequest[] } {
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
    retryCommand: optStr(o.retryCommand),
    stages: arr(o.stages, (x) => {
      const s = obj(x);
      return { key: str(s.key), status: str(s.status), detail: str(s.detail), command: optStr(s.command), stdout: optStr(s.stdout), stderr: optStr(s.stderr) };
    }),
  };
}

export interface GitCommitDiff {
  path: string;
  status: string;
  diff: string;
  isBinary: boolean;
  isImage: boolean;
  oldImageData?: string | null;
  newImageData?: string | null;
  oldImageMime?: string | null;
  newImageMime?: string | null;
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
