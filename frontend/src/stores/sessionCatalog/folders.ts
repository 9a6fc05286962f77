// The workspace catalog's folders: read, made, renamed, moved and deleted,
// with their counts, and sessions put into them.
import { i18n } from "../../i18n";
import { errorText, invoke, isAvailable } from "../../native";
import { readWorkspaceSessionFolderTree } from "../../native/readers/WorkspaceSessionFolderTree.generated";
import { workspaceById } from "../workspaces";
import { ownerOf, placeMoved } from "./changes";
import { loadSessions, put, sessionList, type SessionEntry, type SessionFolder } from "./list";

// The folder filter's stand-ins: the sessions in no folder, and the folder the
// catalog keeps for sessions the system started (listed, never changed).
export const NO_FOLDER = "__root__";
export const SYSTEM_FOLDER = "__system_auto__";

// A folder with no id cannot be asked for again; an empty parent is the top.
export function readFolders(answer: unknown): SessionFolder[] {
  return readWorkspaceSessionFolderTree(answer)
    .folders.filter((f) => f.id !== "")
    .map(({ id, name, parentId }) => ({ id, name, parentId: parentId || null }));
}

export interface FolderRow extends SessionFolder {
  // The names from the top down to this folder.
  path: string[];
}

// The folders in tree order: each under its parent, siblings in the catalog's
// order. A folder whose parent is missing shows at the top, and folders of a
// loop (which the catalog refuses to make) still show once each.
export function folderRows(folders: SessionFolder[]): FolderRow[] {
  const ids = new Set(folders.map((f) => f.id));
  const children = new Map<string | null, SessionFolder[]>();
  for (const f of folders) {
    const parent = f.parentId && f.parentId !== f.id && ids.has(f.parentId) ? f.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), f]);
  }
  const rows: FolderRow[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, path: string[]) => {
    for (const f of children.get(parent) ?? []) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      rows.push({ ...f, path: [...path, f.name] });
      walk(f.id, [...path, f.name]);
    }
  };
  walk(null, []);
  for (const f of folders) {
    if (seen.has(f.id)) continue;
    seen.add(f.id);
    rows.push({ ...f, path: [f.name] });
    walk(f.id, [f.name]);
  }
  return rows;
}

// The folder and every folder under it: where it cannot be moved.
export function folderSubtree(folders: SessionFolder[], folderId: string): Set<string> {
  const out = new Set([folderId]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of folders)
      if (f.parentId && out.has(f.parentId) && !out.has(f.id)) {
        out.add(f.id);
        grew = true;
      }
  }
  return out;
}

// The folders and their counts are read again after each change, and a read
// begun earlier may be answered later (a whole catalog build against a quick
// one): only the newest read's answer is shown.
const reads = new Map<string, number>();
function newestRead(what: string, workspaceId: string): () => boolean {
  const key = `${what}\n${workspaceId}`;
  const mine = (reads.get(key) ?? 0) + 1;
  reads.set(key, mine);
  return () => reads.get(key) === mine;
}

export async function loadFolders(workspaceId: string): Promise<void> {
  const newest = newestRead("folders", workspaceId);
  try {
    const folders = readFolders(await invoke("list_workspace_session_folders", { workspaceId }));
    if (newest()) put(workspaceId, { folders });
  } catch (error) {
    if (newest()) put(workspaceId, { error: errorText(error) });
  }
}

// How many of the list's sessions (active or archived) each folder holds; the
// counts are a help, so a failure leaves them out.
export async function loadFolderCounts(workspaceId: string): Promise<void> {
  if (!isAvailable("get_workspace_session_projection_summary")) return;
  const newest = newestRead("counts", workspaceId);
  try {
    const summary = await invoke("get_workspace_session_projection_summary", { workspaceId, query: { status: sessionList(workspaceId).status } });
    if (newest()) put(workspaceId, { folderCounts: summary?.folderCountsById ?? {}, unassigned: typeof summary?.unassignedFolderCount === "number" ? summary.unassignedFolderCount : null });
  } catch {
    if (newest()) put(workspaceId, { folderCounts: {}, unassigned: null });
  }
}

export async function createFolder(workspaceId: string, name: string, parentId: string | null = null): Promise<void> {
  await invoke("create_workspace_session_folder", { workspaceId, name: name.trim(), parentId });
  await loadFolders(workspaceId);
}

export async function renameFolder(workspaceId: string, folderId: string, name: string): Promise<void> {
  await invoke("rename_workspace_session_folder", { workspaceId, folderId, name: name.trim() });
  await loadFolders(workspaceId);
}

// Under another folder, or to the top level (null).
export async function moveFolder(workspaceId: string, folderId: string, parentId: string | null): Promise<void> {
  await invoke("move_workspace_session_folder", { workspaceId, folderId, parentId });
  await loadFolders(workspaceId);
}

// The folder and the folders under it go; their sessions move to the folder
// above, which the list then shows when it showed the deleted one.
export async function deleteFolder(workspaceId: string, folderId: string): Promise<void> {
  const before = sessionList(workspaceId);
  const parent = before.folders.find((f) => f.id === folderId)?.parentId ?? null;
  const gone = folderSubtree(before.folders, folderId);
  await invoke("delete_workspace_session_folder", { workspaceId, folderId });
  const list = sessionList(workspaceId);
  put(workspaceId, { folders: list.folders.filter((f) => !gone.has(f.id)) });
  await Promise.all([loadFolders(workspaceId), loadFolderCounts(workspaceId)]);
  if (list.folderId && gone.has(list.folderId)) await loadSessions(workspaceId, { folderId: parent });
}

// The workspace whose folders a row of the list goes into: its session's
// own (a list across workspaces holds other workspaces' sessions). A session
// of a folder that is no registered workspace here has none.
export function folderOwnerOf(listWorkspaceId: string, entry: SessionEntry): string | null {
  const owner = ownerOf(listWorkspaceId, entry);
  return owner === listWorkspaceId || workspaceById(owner) ? owner : null;
}

// Puts a session into a folder of its own workspace (null: into none); the
// list shown and the owner's own list take the new folder.
export async function moveSessionToFolder(workspaceId: string, entry: SessionEntry, folderId: string | null): Promise<void> {
  const owner = folderOwnerOf(workspaceId, entry);
  if (!owner) throw new Error(i18n.t("errors.sessionWorkspaceUnregistered", { name: entry.workspaceLabel || ownerOf(workspaceId, entry) }));
  const answer = await invoke("assign_workspace_session_folder", { workspaceId: owner, sessionId: entry.sessionId, folderId });
  const placed = typeof answer?.folderId === "string" && answer.folderId ? answer.folderId : null;
  placeMoved(workspaceId, [entry], placed);
  if (owner !== workspaceId) placeMoved(owner, [entry], placed);
  await Promise.all([...new Set([workspaceId, owner])].map((id) => loadFolderCounts(id)));
}
