// The git panel's state per workspace: the status, the working-tree diffs,
// the branches and the recent log, refreshed on demand and after each change
// the page makes. A change answers with the command's own error text.
import { create } from "zustand";
import { errorText } from "../../native";
import { gitCall, type GitCommands } from "./commands";
import { useSettings } from "../settings";
import {
  readBranches,
  readFileDiff,
  readLog,
  readStatus,
  type GitBranches,
  type GitFileDiff,
  type GitLog,
  type GitStatus,
} from "./types";

export interface WorkspaceGit {
  status: GitStatus | null;
  diffs: Record<string, GitFileDiff>;
  branches: GitBranches | null;
  log: GitLog | null;
  loading: boolean;
  error: string | null;
  // The remote or branch operation that runs now ("push", "pull", …).
  running: string | null;
}

interface GitState {
  byWorkspace: Record<string, WorkspaceGit>;
}

const EMPTY: WorkspaceGit = { status: null, diffs: {}, branches: null, log: null, loading: false, error: null, running: null };

export const useGit = create<GitState>(() => ({ byWorkspace: {} }));

export function useWorkspaceGit(workspaceId: string): WorkspaceGit {
  return useGit((s) => s.byWorkspace[workspaceId] ?? EMPTY);
}

function patch(workspaceId: string, change: Partial<WorkspaceGit>): void {
  useGit.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...(s.byWorkspace[workspaceId] ?? EMPTY), ...change } } }));
}

export function gitOf(workspaceId: string): WorkspaceGit {
  return useGit.getState().byWorkspace[workspaceId] ?? EMPTY;
}

const inFlight = new Map<string, Promise<void>>();
// A read queued behind the one in flight: true for a light one.
const again = new Map<string, boolean>();
// The read begun in the task now running, true for a light one.
const begunNow = new Map<string, boolean>();
const lastText = new Map<string, string>();

const NOT_READ = Promise.resolve<unknown>(undefined);

// A poll reads the status and the diffs only; the branches and the log come
// with them on the first read, on request, after a change, and when the
// branch name moved.
async function load(workspaceId: string, light: boolean): Promise<void> {
  const known = gitOf(workspaceId);
  const status = await Promise.allSettled([gitCall("get_git_status", { workspaceId })]).then(([s]) => s);
  const branchMoved = status.status === "fulfilled" && readStatus(status.value).branchName !== (known.status?.branchName ?? null);
  const full = !light || !known.branches || branchMoved;
  // Without preloading, a file's diff is read when it is opened; a plain
  // folder has none to read.
  const plainFolder = status.status === "fulfilled" && !readStatus(status.value).isGitRepository;
  const preload = useSettings.getState().settings?.preloadGitDiffs !== false && !plainFolder;
  const [diffs, branches, log] = await Promise.allSettled([
    preload ? gitCall("get_git_diffs", { workspaceId }) : Promise.resolve([]),
    full ? gitCall("list_git_branches", { workspaceId }) : NOT_READ,
    full ? gitCall("get_git_log", { workspaceId, limit: 40 }) : NOT_READ,
  ]);
  const keep = (r: PromiseSettledResult<unknown>) => r.status === "fulfilled" && r.value !== undefined;
  if (status.status === "rejected") {
    // The branches may still be read where the status is refused: the
    // branch chip names what they tell.
    patch(workspaceId, { loading: false, error: errorText(status.reason), ...(keep(branches) ? { branches: readBranches((branches as PromiseFulfilledResult<unknown>).value) } : {}) });
    return;
  }
  const diffMap: Record<string, GitFileDiff> = {};
  if (diffs.status === "fulfilled" && Array.isArray(diffs.value)) for (const d of diffs.value.map(readFileDiff)) diffMap[d.path] = d;
  // A poll that finds nothing new leaves the view alone. The small answers
  // compare as text; the diffs file by file, so a large diff is never
  // written out again just to be compared.
  const text = JSON.stringify([status.value, keep(branches) ? (branches as PromiseFulfilledResult<unknown>).value : known.branches, keep(log) ? (log as PromiseFulfilledResult<unknown>).value : known.log]);
  if (lastText.get(workspaceId) === text && sameDiffs(known.diffs, diffMap) && !known.error) {
    if (known.loading) patch(workspaceId, { loading: false });
    return;
  }
  lastText.set(workspaceId, text);
  patch(workspaceId, {
    status: readStatus(status.value),
    diffs: diffMap,
    branches: keep(branches) ? readBranches((branches as PromiseFulfilledResult<unknown>).value) : known.branches,
    log: keep(log) ? readLog((log as PromiseFulfilledResult<unknown>).value) : known.log,
    loading: false,
    error: null,
  });
}

function sameDiffs(a: Record<string, GitFileDiff>, b: Record<string, GitFileDiff>): boolean {
  const keys = Object.keys(b);
  if (keys.length !== Object.keys(a).length) return false;
  for (const key of keys) {
    const x = a[key];
    const y = b[key]!;
    if (!x || x.diff !== y.diff || x.newImageData !== y.newImageData || x.oldImageData !== y.oldImageData || x.isBinary !== y.isBinary) return false;
  }
  return true;
}

// Reads everything anew; a call while one runs queues one more read after it.
// A poll reads the light part and is dropped while a read runs; a file known
// to have changed ("changed") reads the light part too but is never dropped,
// since the read in flight may have started before the write.
export function refreshGit(workspaceId: string, options: { poll?: boolean; changed?: boolean } = {}): Promise<void> {
  const running = inFlight.get(workspaceId);
  const light = options.poll === true || options.changed === true;
  // Begun in this same task (two panels mounting together, two handlers of
  // one event): no change can have come between, so it answers this call too.
  const begun = begunNow.get(workspaceId);
  if (running && begun !== undefined && (!begun || light)) return running;
  if (running) {
    if (options.changed) {
      if (!again.has(workspaceId)) again.set(workspaceId, true);
    } else if (!options.poll) again.set(workspaceId, false);
    return running;
  }
  if (!gitOf(workspaceId).status) patch(workspaceId, { loading: true });
  const run = load(workspaceId, light)
    .catch((error) => patch(workspaceId, { loading: false, error: errorText(error) }))
    .finally(() => {
      inFlight.delete(workspaceId);
      const light = again.get(workspaceId);
      if (light === undefined) return;
      again.delete(workspaceId);
      void refreshGit(workspaceId, light ? { changed: true } : {});
    });
  inFlight.set(workspaceId, run);
  begunNow.set(workspaceId, light);
  queueMicrotask(() => begunNow.delete(workspaceId));
  return run;
}

// Runs a change, then reads the state anew whether it worked or not; the
// error is thrown on for the control that asked.
export async function gitChange<K extends keyof GitCommands>(name: K, params: GitCommands[K], label?: string): Promise<unknown> {
  const workspaceId = params.workspaceId;
  if (label) patch(workspaceId, { running: label });
  try {
    return await gitCall(name, params);
  } finally {
    if (label) patch(workspaceId, { running: null });
    lastText.delete(workspaceId);
    await refreshGit(workspaceId);
  }
}

// Several changes in a row (unstage all has no single command), stopping at
// the first failure.
export async function gitChangeEach<K extends keyof GitCommands>(name: K, all: GitCommands[K][]): Promise<void> {
  if (!all.length) return;
  const workspaceId = all[0]!.workspaceId;
  try {
    for (const params of all) await gitCall(name, params);
  } finally {
    lastText.delete(workspaceId);
    await refreshGit(workspaceId);
  }
}

// What the panel shows per file: the letters of both sides and whether it is
// new to git or in conflict.
export interface ChangeRow {
  path: string;
  staged: string | null;
  unstaged: string | null;
  untracked: boolean;
  conflicted: boolean;
  additions: number;
  deletions: number;
}

const CONFLICT_MARK = /^\+(<{7}|>{7}) /m;

export function changeRows(status: GitStatus, diffs: Record<string, GitFileDiff>): ChangeRow[] {
  const staged = new Map(status.stagedFiles.map((f) => [f.path, f]));
  const unstaged = new Map(status.unstagedFiles.map((f) => [f.path, f]));
  const rows: ChangeRow[] = status.files.map((f) => {
    const s = staged.get(f.path);
    const u = unstaged.get(f.path);
    const diff = diffs[f.path]?.diff ?? "";
    return {
      path: f.path,
      staged: s?.status ?? null,
      unstaged: u?.status ?? null,
      untracked: !s && u?.status === "A",
      conflicted: u?.status === "U" || CONFLICT_MARK.test(diff),
      additions: f.additions,
      deletions: f.deletions,
    };
  });
  // Conflicts first, then staged, then the rest, each in the status order.
  const rank = (r: ChangeRow) => (r.conflicted ? 0 : r.staged && !r.unstaged ? 1 : r.staged ? 2 : 3);
  return rows.map((r, i) => [r, i] as const).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(([r]) => r);
}

// The files left in conflict, read from the state after a change: a pull or a
// rebase reports its "CONFLICT" lines on git's standard output, which the
// command's error text (its standard error) leaves out.
export function conflictedPaths(workspaceId: string): string[] {
  const { status, diffs } = gitOf(workspaceId);
  return status ? changeRows(status, diffs).filter((r) => r.conflicted).map((r) => r.path) : [];
}

// The conflicted files that git's text does not name on a "CONFLICT" line.
export function unnamedConflicts(text: string, paths: string[]): string[] {
  const named = text.split("\n").filter((line) => line.startsWith("CONFLICT"));
  return paths.filter((path) => !named.some((line) => line.endsWith(` ${path}`) || line.includes(` ${path} `)));
}
