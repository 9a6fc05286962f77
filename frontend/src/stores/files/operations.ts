// What the tree's menu does to files and folders: make, rename, trash,
// duplicate, copy and paste, each listing the folder again after it.
import { call, canCall } from "./commands";
import { loadChildren, loadTree } from "./listing";
import { openFile } from "./openFiles";
import { filesOf, patch } from "./state";
import { parentOf } from "./tree";

// A new empty file; never over one that exists (writing would empty it).
export async function createFile(workspaceId: string, path: string, existsText: string): Promise<void> {
  const exists = await call("read_workspace_file", { workspaceId, path }).then(
    () => true,
    () => false,
  );
  if (exists || filesOf(workspaceId).tree.nodes.has(path)) throw new Error(existsText);
  await call("write_workspace_file", { workspaceId, path, content: "" });
  await loadChildren(workspaceId, parentOf(path), true).catch(() => undefined);
  if (!parentOf(path)) await loadTree(workspaceId, true);
  await openFile(workspaceId, path);
}

export async function createFolder(workspaceId: string, path: string): Promise<void> {
  await call("create_workspace_directory", { workspaceId, path });
  await relist(workspaceId, parentOf(path));
}

async function relist(workspaceId: string, dir: string): Promise<void> {
  if (dir) await loadChildren(workspaceId, dir, true);
  else await loadTree(workspaceId, true);
}

export async function renameItem(workspaceId: string, path: string, newName: string): Promise<void> {
  const before = filesOf(workspaceId).selected;
  const result = await call("rename_workspace_item", { workspaceId, path, newName });
  patch(workspaceId, (s) => ({
    docs: s.docs.map((d) => (d.path === path ? { ...d, path: result.path } : d)),
    active: s.active === path ? result.path : s.active,
    selected: s.selected === before || s.selected === path ? result.path : s.selected,
  }));
  await relist(workspaceId, parentOf(path));
}

export async function trashItem(workspaceId: string, path: string): Promise<void> {
  await call("trash_workspace_item", { workspaceId, path });
  patch(workspaceId, (s) => ({ selected: s.selected === path ? null : s.selected }));
  await relist(workspaceId, parentOf(path));
}

// Selects what an operation made, unless the person chose something else meanwhile.
function selectMade(workspaceId: string, before: string | null, made: string): void {
  patch(workspaceId, (s) => (s.selected === before ? { selected: made } : {}));
}

// A copy beside the item under a free " copy" name. The daemon makes it with
// copy_workspace_item, which answers the new path alone.
export async function duplicateItem(workspaceId: string, path: string): Promise<void> {
  const before = filesOf(workspaceId).selected;
  const made = canCall("duplicate_workspace_item")
    ? (await call("duplicate_workspace_item", { workspaceId, path })).path
    : await call("copy_workspace_item", { workspaceId, path });
  selectMade(workspaceId, before, made);
  await relist(workspaceId, parentOf(path));
}

// Copy puts the item on the tree's clipboard only; Paste makes the copy.
export function copyItem(workspaceId: string, path: string): void {
  patch(workspaceId, () => ({ clipboard: path }));
}

export async function pasteInto(workspaceId: string, targetDirectory: string): Promise<void> {
  const source = filesOf(workspaceId).clipboard;
  if (!source) return;
  const before = filesOf(workspaceId).selected;
  const result = await call("paste_workspace_item", { workspaceId, sourcePath: source, targetDirectory });
  selectMade(workspaceId, before, result.path);
  await relist(workspaceId, targetDirectory);
}
