// Folders and files the system hands to the program (its command line, a
// file manager's "Open with", a later start of the program): a folder becomes
// a workspace (or its workspace comes forward), a file opens in the workspace
// that holds it, whose folder is added when none does.
import { errorText } from "../../stores/errors";
import { getPendingOpenPaths, getPendingOpenPathsAvailable, isFolder, onOpenPaths } from "../../stores/workspaces/folders";
import { notify } from "../../stores/notices";
import { openTab, selectWorkspace } from "../../stores/ui";
import { addWorkspace, useWorkspaces } from "../../stores/workspaces";

function trimmed(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, "") : path;
}

function parentOf(path: string): string {
  const at = path.lastIndexOf("/");
  return at > 0 ? path.slice(0, at) : "/";
}

// The registered workspace whose folder is the path or holds it, the deepest first.
interface Holder {
  id: string;
  path: string;
}

function workspaceFor(path: string): Holder | undefined {
  let best: Holder | undefined;
  for (const w of useWorkspaces.getState().workspaces) {
    const root = trimmed(w.path);
    if ((path === root || path.startsWith(root + "/")) && (!best || root.length > best.path.length)) best = { id: w.id, path: root };
  }
  return best;
}

async function openOne(raw: string): Promise<void> {
  const path = trimmed(raw);
  const folder = await isFolder(path);
  const known = workspaceFor(path);
  if (folder) {
    if (known && known.path === path) return selectWorkspace(known.id);
    const info = await addWorkspace(path);
    return selectWorkspace(info.id);
  }
  let holder: Holder;
  if (known) {
    holder = known;
  } else {
    const info = await addWorkspace(parentOf(path));
    holder = { id: info.id, path: trimmed(info.path) };
  }
  selectWorkspace(holder.id);
  openTab(holder.id, { id: "files", kind: "files" });
  // The files' store loads with the first file opened, not with the workbench.
  const { openFile } = await import("../../stores/files");
  await openFile(holder.id, path.slice(holder.path.length + 1));
}

export async function openPendingPaths(): Promise<void> {
  if (!getPendingOpenPathsAvailable()) return;
  const paths = (await getPendingOpenPaths().catch(() => [])) as unknown;
  if (!Array.isArray(paths)) return;
  for (const path of paths) {
    if (typeof path !== "string" || !path) continue;
    try {
      await openOne(path);
    } catch (error) {
      notify("error", errorText(error));
    }
  }
}

// The paths wait on the native side until taken; the event only says that
// some arrived, so none is opened twice.
export function installOpenPaths(): () => void {
  void openPendingPaths();
  return onOpenPaths(() => void openPendingPaths());
}
