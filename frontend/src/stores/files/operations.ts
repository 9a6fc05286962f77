// What the tree's menu does to files and folders: make, rename, trash,
// duplicate, copy and paste, each listing the folder again and reading the
// git marks anew after it.
import { i18n } from "../../i18n";
import { call, canCall } from "./commands";
import { afterChange, loadChildren, loadTree } from "./listing";
import { closeDoc, openFile } from "./openFiles";
import { isDirty } from "./doc";
import { filesOf, patch, withItem } from "./state";
import { parentOf } from "./tree";
import { PageError } from "../../i18n/pageError";

// The folders a new item's path names go in front of it ("docs/a.md" in
// "src" is "src/docs", then the file); a path that climbs above the
// workspace is refused as leading outside it, and one with an empty part,
// "." or ".." as not a path of names, before anything is made.
export function checkedNewPath(path: string): string {
  const parts = path.split("/");
  let depth = 0;
  for (const part of parts) if ((depth += part === ".." ? -1 : 1) < 0) throw new PageError(() => i18n.t("fileRefusals:pathOutside"));
  if (parts.some((part) => part === "" || part === "." || part === "..")) throw new PageError(() => i18n.t("fileRefusals:pathPartInvalid"));
  return parts.join("/");
}

// Whether this page can make the folders a path names (the window can; a
// browser's daemon makes none).
export const canMakeFolders = (): boolean => canCall("create_workspace_directory");

// Makes each folder above `path` that the tree does not know, outermost
// first. Each step is checked by the native side as every file command is
// (links followed, never outside the workspace or into .git), and a folder
// that is there already is left as it is. An item the tree knows is not
// made again: a folder is there, and a file or a link to nothing is left
// for the command itself to refuse in its own words.
async function makeParents(workspaceId: string, path: string): Promise<void> {
  if (!canMakeFolders()) return;
  const parts = path.split("/").slice(0, -1);
  for (let i = 1; i <= parts.length; i++) {
    const dir = parts.slice(0, i).join("/");
    if (filesOf(workspaceId).tree.nodes.has(dir)) continue;
    // One that cannot be made (a link to nothing, a refused place): the
    // command itself then says why the item cannot go there.
    const made = await call("create_workspace_directory", { workspaceId, path: dir }).then(
      () => true,
      () => false,
    );
    if (!made) return;
  }
}

// Where no folder can be made, a missing one is named as the person typed it.
function missingFolder(error: unknown, path: string): unknown {
  const text = error instanceof Error ? error.message : String(error);
  if (canMakeFolders() || !parentOf(path) || !/^Failed to resolve parent directory/.test(text)) return error;
  return new PageError(() => i18n.t("fileRefusals:folderNotThere", { folder: parentOf(path) }));
}

// The outermost folder that the last step made or listed anew, so the tree
// shows the whole new branch.
function firstNewFolder(before: ReadonlySet<string>, path: string): string {
  const parts = path.split("/").slice(0, -1);
  for (let i = 1; i <= parts.length; i++) {
    const dir = parts.slice(0, i).join("/");
    if (!before.has(dir)) return parentOf(dir);
  }
  return parentOf(path);
}

const knownFolders = (workspaceId: string): Set<string> =>
  new Set([...filesOf(workspaceId).tree.nodes.entries()].filter(([, n]) => n.isDir).map(([p]) => p));

// Lists again where the new item appeared, opens the folders down to it and
// reads the git marks anew (a new file is untracked at once).
async function showMade(workspaceId: string, before: ReadonlySet<string>, path: string): Promise<void> {
  const top = firstNewFolder(before, path);
  await relist(workspaceId, top).catch(() => undefined);
  const parts = path.split("/").slice(0, -1);
  for (let i = 1; i <= parts.length; i++) {
    const dir = parts.slice(0, i).join("/");
    patch(workspaceId, (s) => ({ expanded: withItem(s.expanded, dir, true) }));
    if (dir.length > top.length) await loadChildren(workspaceId, dir, true).catch(() => undefined);
  }
  afterChange(workspaceId);
}

// A new empty file, with the folders its path names; never over one that
// exists (writing would empty it).
export async function createFile(workspaceId: string, path: string, existsText: string): Promise<void> {
  const clean = checkedNewPath(path);
  const exists = await call("read_workspace_file", { workspaceId, path: clean }).then(
    () => true,
    () => false,
  );
  if (exists || filesOf(workspaceId).tree.nodes.has(clean)) throw new Error(existsText);
  const before = knownFolders(workspaceId);
  await makeParents(workspaceId, clean);
  await call("write_workspace_file", { workspaceId, path: clean, content: "" }).catch((error: unknown) => {
    throw missingFolder(error, clean);
  });
  await showMade(workspaceId, before, clean);
  await openFile(workspaceId, clean);
}

export async function createFolder(workspaceId: string, path: string): Promise<void> {
  const clean = checkedNewPath(path);
  const before = knownFolders(workspaceId);
  await makeParents(workspaceId, clean);
  await call("create_workspace_directory", { workspaceId, path: clean });
  await showMade(workspaceId, before, clean);
}

async function relist(workspaceId: string, dir: string): Promise<void> {
  if (dir) await loadChildren(workspaceId, dir, true);
  else await loadTree(workspaceId, true);
}

async function relistChanged(workspaceId: string, dir: string): Promise<void> {
  try {
    await relist(workspaceId, dir);
  } finally {
    afterChange(workspaceId);
  }
}

export async function renameItem(workspaceId: string, path: string, newName: string): Promise<void> {
  const before = filesOf(workspaceId).selected;
  const result = await call("rename_workspace_item", { workspaceId, path, newName });
  patch(workspaceId, (s) => ({
    docs: s.docs.map((d) => (d.path === path ? { ...d, path: result.path } : d)),
    active: s.active === path ? result.path : s.active,
    selected: s.selected === before || s.selected === path ? result.path : s.selected,
  }));
  await relistChanged(workspaceId, parentOf(path));
}

// Moved to the trash by the person: the files it held close with it, but
// for one holding unsaved text, which stays open (said as deleted on disk)
// so that the text can still be saved.
export async function trashItem(workspaceId: string, path: string): Promise<void> {
  await call("trash_workspace_item", { workspaceId, path });
  patch(workspaceId, (s) => ({ selected: s.selected === path ? null : s.selected }));
  const within = (doc: string) => doc === path || doc.startsWith(`${path}/`);
  for (const doc of filesOf(workspaceId).docs) if (within(doc.path) && !isDirty(doc)) closeDoc(workspaceId, doc.path);
  await relistChanged(workspaceId, parentOf(path));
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
  await relistChanged(workspaceId, parentOf(path));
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
  await relistChanged(workspaceId, targetDirectory);
}
