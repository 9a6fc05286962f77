// The workspace list and everything that changes it. Each action answers
// with the command's own error text (thrown), so the dialog or menu that
// started it can show it in place; the list is read again afterwards.
import { create } from "zustand";
import { i18n } from "../../i18n";
import { invoke, isAvailable, subscribe } from "../../native";
import type { WorkspaceInfo, WorkspaceSettings } from "../../native/records";
import { notify } from "../notices";
import { reorder } from "./tree";
import { PageError } from "../../i18n/pageError";

interface WorkspacesState {
  workspaces: WorkspaceInfo[];
  loading: boolean;
  loaded: boolean;
  error: string | null;
  // Workspaces with a connect, add or removal under way.
  busy: Record<string, string>;
}

export const useWorkspaces = create<WorkspacesState>(() => ({
  workspaces: [],
  loading: false,
  loaded: false,
  error: null,
  busy: {},
}));

function setBusy(id: string, what: string | null): void {
  useWorkspaces.setState((s) => {
    const busy = { ...s.busy };
    if (what) busy[id] = what;
    else delete busy[id];
    return { busy };
  });
}

async function busyWhile<T>(id: string, what: string, work: () => Promise<T>): Promise<T> {
  setBusy(id, what);
  try {
    return await work();
  } finally {
    setBusy(id, null);
  }
}

export async function refreshWorkspaces(): Promise<WorkspaceInfo[]> {
  if (!isAvailable("list_workspaces")) return [];
  useWorkspaces.setState({ loading: true });
  try {
    const workspaces = await invoke("list_workspaces");
    useWorkspaces.setState({ workspaces, loading: false, loaded: true, error: null });
    return workspaces;
  } catch (error) {
    useWorkspaces.setState({ loading: false, loaded: true, error: error instanceof Error ? error.message : String(error) });
    return useWorkspaces.getState().workspaces;
  }
}

// The workspace list file was found unreadable while the program ran: the
// native side kept it aside and saved the list it holds. The person hears
// where the unreadable file went (it may hold a hand edit worth keeping); the
// notice stays until dismissed.
export function watchWorkspaceListFile(): () => void {
  return subscribe("storage-file-set-aside", (notice) => {
    if (fileName(notice.file) !== "workspaces.json") return;
    notify("info", () => i18n.t("app.workspaceListSetAside", { keptAs: notice.keptAs }), 0);
    void refreshWorkspaces();
  });
}

// The last part of a native path.
function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function workspaceById(id: string | null | undefined): WorkspaceInfo | undefined {
  if (!id) return undefined;
  return useWorkspaces.getState().workspaces.find((w) => w.id === id);
}

function replaceOne(info: WorkspaceInfo): void {
  useWorkspaces.setState((s) => {
    const at = s.workspaces.findIndex((w) => w.id === info.id);
    const workspaces = [...s.workspaces];
    if (at >= 0) workspaces[at] = info;
    else workspaces.push(info);
    return { workspaces };
  });
}

export async function addWorkspace(path: string): Promise<WorkspaceInfo> {
  const trimmed = path.trim();
  if (!trimmed) throw new PageError(() => i18n.t("add.emptyPath"));
  const info = await busyWhile(`add:${trimmed}`, "adding", () => invoke("add_workspace", { path: trimmed, codexBin: null }));
  replaceOne(info);
  await refreshWorkspaces();
  return info;
}

export async function connectWorkspace(id: string): Promise<void> {
  await busyWhile(id, "connecting", () => invoke("connect_workspace", { id, recoverySource: null }));
  await refreshWorkspaces();
}

export async function removeWorkspace(ws: WorkspaceInfo): Promise<void> {
  await busyWhile(ws.id, "removing", () =>
    ws.kind === "worktree" ? invoke("remove_worktree", { id: ws.id }) : invoke("remove_workspace", { id: ws.id }),
  );
  await refreshWorkspaces();
}

// Settings saves and the readings that follow another page's change run one
// after another, so a list read before a save never replaces its answer.
let inLine: Promise<unknown> = Promise.resolve();
function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  const next = inLine.then(work, work);
  inLine = next.catch(() => undefined);
  return next;
}

// The copy held here goes along as the base: only what `change` changed in
// it lands, over the settings as another page may have saved them meanwhile.
export function updateWorkspaceSettings(id: string, change: Partial<WorkspaceSettings>): Promise<WorkspaceInfo> {
  return oneAtATime(async () => {
    const ws = workspaceById(id);
    if (!ws) throw new PageError(() => i18n.t("errors.workspaceMissing"));
    const info = await invoke("update_workspace_settings", { id, settings: { ...ws.settings, ...change }, base: ws.settings });
    replaceOne(info);
    return info;
  });
}

// Another page (a browser on the daemon, another window) changed the
// workspaces or their settings: read the list again.
export function followWorkspaceChanges(): () => void {
  return subscribe("workspaces-changed", () => {
    void oneAtATime(() => refreshWorkspaces());
  });
}

// A name of the user's own; empty gives the folder's name back.
export function renameWorkspace(id: string, name: string): Promise<WorkspaceInfo> {
  const alias = name.trim();
  return updateWorkspaceSettings(id, { projectAlias: alias ? alias : null });
}

export function setWorkspaceGroup(id: string, groupId: string | null): Promise<WorkspaceInfo> {
  return updateWorkspaceSettings(id, { groupId });
}

export async function moveWorkspace(id: string, delta: -1 | 1): Promise<void> {
  const all = useWorkspaces.getState().workspaces;
  const ws = all.find((w) => w.id === id);
  if (!ws) return;
  const siblings = all.filter(
    (w) => (w.parentId ?? null) === (ws.parentId ?? null) && (ws.parentId ? true : (w.settings?.groupId ?? null) === (ws.settings?.groupId ?? null)),
  );
  const orders = reorder(siblings, id, delta);
  if (!orders) return;
  for (const [wid, sortOrder] of orders) await updateWorkspaceSettings(wid, { sortOrder });
}

export interface WorktreeRequest {
  parentId: string;
  branch: string;
  baseRef: string | null;
  publishToOrigin: boolean;
}

export async function addWorktree(request: WorktreeRequest): Promise<WorkspaceInfo> {
  const info = await busyWhile(request.parentId, "worktree", () => invoke("add_worktree", request));
  replaceOne(info);
  await refreshWorkspaces();
  return info;
}

export async function renameWorktree(id: string, branch: string): Promise<WorkspaceInfo> {
  const info = await invoke("rename_worktree", { id, branch });
  replaceOne(info);
  await refreshWorkspaces();
  return info;
}

export async function addClone(sourceWorkspaceId: string, copyName: string, copiesFolder: string): Promise<WorkspaceInfo> {
  const info = await busyWhile(sourceWorkspaceId, "clone", () => invoke("add_clone", { sourceWorkspaceId, copyName, copiesFolder }));
  replaceOne(info);
  await refreshWorkspaces();
  return info;
}

// A worktree's branch (and folder) renamed; with `onRemote` the branch the
// worktree pushed is renamed on its remote as well.
export async function renameWorktreeBranch(id: string, newBranch: string, onRemote: boolean): Promise<WorkspaceInfo> {
  const before = workspaceById(id)?.worktree?.branch ?? "";
  const info = await renameWorktree(id, newBranch);
  if (onRemote && before && before !== info.worktree?.branch) await invoke("rename_worktree_upstream", { id, oldBranch: before, newBranch: info.worktree?.branch ?? newBranch });
  return info;
}

// The worktree's uncommitted work carried over to its parent's folder.
export async function applyWorktreeChanges(id: string): Promise<void> {
  await invoke("apply_worktree_changes", { workspaceId: id });
}

export async function setWorkspaceCodexBin(id: string, codexBin: string | null): Promise<WorkspaceInfo> {
  const info = await invoke("update_workspace_codex_bin", { id, codexBin });
  replaceOne(info);
  return info;
}

export type CommandPlace = "workspace" | "spec";

export function runWorkspaceCommand(workspaceId: string, command: string[], place: CommandPlace) {
  return place === "spec" ? invoke("run_spec_command", { workspaceId, command }) : invoke("run_workspace_command", { workspaceId, command });
}

// File → New window: another workbench window of the desktop program; a
// browser opens one itself.
export const newWindowAvailable = () => isAvailable("open_new_window");

export async function openNewWindow(path?: string): Promise<void> {
  await invoke("open_new_window", path ? { path } : {});
}
