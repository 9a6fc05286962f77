// The files of each workspace as the page shows them: the tree (listing,
// open folders, git marks) and the open files with their state against the
// disk. The views render this; every command goes through here.
import { create } from "zustand";
import { errorText, invoke, isAvailable, type Answer } from "../../native";
import { call, canCall, type FileCommand } from "./commands";
import { diskGone, diskRead, edited, keptMine, openedDoc, reloaded, saved, saveWouldOverwrite, type FileDoc } from "./doc";
import { isExternalPath } from "./external";
import "./refusals";
import { emptyTree, gitMarks, isShownFromBytes, mergeListing, mergeListings, needsLoad, parentOf, type TreeModel } from "./tree";

// A file of the tree by its relative path; one of the agents' folders outside
// the workspace by its absolute path.
function readFile(workspaceId: string, path: string): Promise<Answer<"read_workspace_file">> {
  return isExternalPath(path) ? call("read_external_absolute_file", { workspaceId, path }) : call("read_workspace_file", { workspaceId, path });
}

async function writeFile(workspaceId: string, path: string, content: string): Promise<void> {
  if (isExternalPath(path)) await call("write_external_absolute_file", { workspaceId, path, content });
  else await call("write_workspace_file", { workspaceId, path, content });
}

// The native side names a missing file by the system's own error number
// (ENOENT, or ENOTDIR when a folder above it went).
function isMissingFile(error: unknown): boolean {
  return /\(os error (2|20)\)\s*$/.test(errorText(error));
}

export interface WorkspaceFiles {
  tree: TreeModel;
  expanded: ReadonlySet<string>;
  loading: ReadonlySet<string>; // folders being listed; "" is the first listing
  listed: boolean;
  error: string | null;
  marks: ReadonlyMap<string, string>;
  selected: string | null;
  clipboard: string | null;
  docs: FileDoc[];
  active: string | null;
  // Where the active file's editor should put the cursor next (line, 1-based).
  reveal: { path: string; line: number; column?: number; nonce: number } | null;
  docErrors: Record<string, string>;
}

const blank = (): WorkspaceFiles => ({
  tree: emptyTree(),
  expanded: new Set(),
  loading: new Set(),
  listed: false,
  error: null,
  marks: new Map(),
  selected: null,
  clipboard: null,
  docs: [],
  active: null,
  reveal: null,
  docErrors: {},
});

export const useFiles = create<{ byWorkspace: Record<string, WorkspaceFiles> }>(() => ({ byWorkspace: {} }));

export function filesOf(workspaceId: string): WorkspaceFiles {
  return useFiles.getState().byWorkspace[workspaceId] ?? blank();
}

function patch(workspaceId: string, change: (s: WorkspaceFiles) => Partial<WorkspaceFiles>): void {
  useFiles.setState((all) => {
    const current = all.byWorkspace[workspaceId] ?? blank();
    return { byWorkspace: { ...all.byWorkspace, [workspaceId]: { ...current, ...change(current) } } };
  });
}

const withItem = (set: ReadonlySet<string>, item: string, on: boolean) => {
  const next = new Set(set);
  if (on) next.add(item);
  else next.delete(item);
  return next;
};

export const available = (name: FileCommand) => canCall(name);

export async function loadTree(workspaceId: string, force = false): Promise<void> {
  patch(workspaceId, (s) => ({ loading: withItem(s.loading, "", true), error: null }));
  try {
    const listing = await call("list_workspace_files", { workspaceId, forceRefresh: force });
    // The benchmark measures the page's work from here to the painted tree.
    performance.mark("files:listing-answered");
    patch(workspaceId, (s) => ({ tree: mergeListing(emptyTree(), listing, null), listed: true, loading: withItem(s.loading, "", false) }));
    // Folders opened before a refresh are listed again, and merged together.
    const open = [...filesOf(workspaceId).expanded].filter((dir) => needsLoad(filesOf(workspaceId).tree, dir));
    if (open.length) void loadFolders(workspaceId, open, force);
  } catch (error) {
    patch(workspaceId, (s) => ({ error: errorText(error), loading: withItem(s.loading, "", false), listed: true }));
  }
  void refreshGitMarks(workspaceId);
}

export async function loadChildren(workspaceId: string, dir: string, force = false): Promise<void> {
  patch(workspaceId, (s) => ({ loading: withItem(s.loading, dir, true) }));
  try {
    const listing = await call("list_workspace_directory_children", { workspaceId, path: dir, forceRefresh: force });
    patch(workspaceId, (s) => ({ tree: mergeListing(s.tree, listing, dir), loading: withItem(s.loading, dir, false) }));
  } catch (error) {
    patch(workspaceId, (s) => ({ error: errorText(error), loading: withItem(s.loading, dir, false) }));
  }
}

// Several folders listed at once, their answers merged into the tree in one
// step, then the open folders inside them the same way; a listing that
// failed shows its error, the others are merged.
async function loadFolders(workspaceId: string, dirs: string[], force: boolean): Promise<void> {
  const sorted = [...dirs].sort((a, b) => a.split("/").length - b.split("/").length);
  patch(workspaceId, (s) => {
    const loading = new Set(s.loading);
    for (const dir of sorted) loading.add(dir);
    return { loading };
  });
  // At most 32 in flight: each next call goes out as one answers, so 2,000
  // folders do not send 2,000 requests from one task.
  const answers: PromiseSettledResult<Answer<"list_workspace_directory_children">>[] = new Array(sorted.length);
  let next = 0;
  const worker = async () => {
    while (next < sorted.length) {
      const i = next++;
      answers[i] = await call("list_workspace_directory_children", { workspaceId, path: sorted[i]!, forceRefresh: force }).then(
        (value) => ({ status: "fulfilled", value }) as const,
        (reason: unknown) => ({ status: "rejected", reason }) as const,
      );
    }
  };
  await Promise.all(Array.from({ length: Math.min(32, sorted.length) }, worker));
  const listings = answers.flatMap((a, i) => (a.status === "fulfilled" ? [{ listing: a.value, requested: sorted[i]! }] : []));
  const failed = answers.find((a): a is PromiseRejectedResult => a.status === "rejected");
  patch(workspaceId, (s) => {
    const loading = new Set(s.loading);
    for (const dir of sorted) loading.delete(dir);
    return { tree: mergeListings(s.tree, listings), loading, ...(failed ? { error: errorText(failed.reason) } : {}) };
  });
  // Open folders inside them are known now: they are listed next.
  const now = filesOf(workspaceId);
  const inside = [...now.expanded].filter((dir) => !now.loading.has(dir) && needsLoad(now.tree, dir) && sorted.some((parent) => dir.startsWith(parent + "/")));
  if (inside.length) await loadFolders(workspaceId, inside, force);
}

export async function refreshGitMarks(workspaceId: string): Promise<void> {
  if (!isAvailable("get_git_status")) return;
  try {
    const status = (await invoke("get_git_status", { workspaceId })) as { files?: { path: string; status: string }[] } | null;
    const files = Array.isArray(status?.files) ? status.files.filter((f) => typeof f?.path === "string") : [];
    patch(workspaceId, () => ({ marks: gitMarks(files.map((f) => ({ path: f.path, status: String(f.status ?? "") }))) }));
  } catch {
    // Not a repository: no marks.
    patch(workspaceId, () => ({ marks: new Map() }));
  }
}

export function toggleFolder(workspaceId: string, dir: string, open?: boolean): void {
  const s = filesOf(workspaceId);
  const opening = open ?? !s.expanded.has(dir);
  patch(workspaceId, (cur) => ({ expanded: withItem(cur.expanded, dir, opening), selected: dir }));
  if (opening && needsLoad(s.tree, dir)) void loadChildren(workspaceId, dir);
}

export function select(workspaceId: string, path: string | null): void {
  patch(workspaceId, () => ({ selected: path }));
}

// ---- open files ----

export function docOf(workspaceId: string, path: string): FileDoc | undefined {
  return filesOf(workspaceId).docs.find((d) => d.path === path);
}

function setDoc(workspaceId: string, path: string, change: (doc: FileDoc) => FileDoc): void {
  patch(workspaceId, (s) => ({ docs: s.docs.map((d) => (d.path === path ? change(d) : d)) }));
}

function setDocError(workspaceId: string, path: string, error: string | null): void {
  patch(workspaceId, (s) => {
    const docErrors = { ...s.docErrors };
    if (error) docErrors[path] = error;
    else delete docErrors[path];
    return { docErrors };
  });
}

let revealNonce = 1;

// Opens the file in a tab of the editor (or brings its tab forward), at a line if given.
export async function openFile(workspaceId: string, path: string, line?: number, column?: number): Promise<void> {
  const reveal = line ? { path, line, column, nonce: revealNonce++ } : null;
  // Open the folders above it, so the tree shows where it is.
  const expanded = new Set(filesOf(workspaceId).expanded);
  const inTree = !isExternalPath(path);
  if (inTree) for (let dir = parentOf(path); dir; dir = parentOf(dir)) expanded.add(dir);
  patch(workspaceId, () => ({ active: path, selected: path, expanded, ...(reveal ? { reveal } : {}) }));
  const tree = filesOf(workspaceId).tree;
  if (inTree) for (let dir = parentOf(path); dir; dir = parentOf(dir)) if (needsLoad(tree, dir) && !filesOf(workspaceId).loading.has(dir)) void loadChildren(workspaceId, dir);
  if (docOf(workspaceId, path)) return;
  // A picture or a PDF is previewed from its bytes; read as text it would
  // only be refused as binary beside the correct picture.
  if (isShownFromBytes(path)) {
    patch(workspaceId, (s) => (s.docs.some((d) => d.path === path) ? {} : { docs: [...s.docs, openedDoc(path, "", true)] }));
    setDocError(workspaceId, path, null);
    return;
  }
  try {
    const file = await readFile(workspaceId, path);
    patch(workspaceId, (s) => (s.docs.some((d) => d.path === path) ? {} : { docs: [...s.docs, openedDoc(path, file.content, file.truncated)] }));
    setDocError(workspaceId, path, null);
  } catch (error) {
    setDocError(workspaceId, path, errorText(error));
    patch(workspaceId, (s) => (s.docs.some((d) => d.path === path) ? {} : { docs: [...s.docs, openedDoc(path, "", true)] }));
  }
}

export function activateDoc(workspaceId: string, path: string): void {
  patch(workspaceId, () => ({ active: path, selected: path }));
}

export function closeDoc(workspaceId: string, path: string): void {
  patch(workspaceId, (s) => {
    const at = s.docs.findIndex((d) => d.path === path);
    const docs = s.docs.filter((d) => d.path !== path);
    const active = s.active === path ? (docs[Math.max(0, at - 1)]?.path ?? null) : s.active;
    return { docs, active };
  });
  setDocError(workspaceId, path, null);
}

export function editDoc(workspaceId: string, path: string, text: string): void {
  setDoc(workspaceId, path, (d) => edited(d, text));
}

export async function saveDoc(workspaceId: string, path: string): Promise<void> {
  const doc = docOf(workspaceId, path);
  if (!doc) return;
  const content = doc.text;
  const clock = diskClock(workspaceId, path);
  clock.saving++;
  clock.saves++;
  try {
    await writeFile(workspaceId, path, content);
    setDoc(workspaceId, path, (d) => saved(d, content));
    setDocError(workspaceId, path, null);
    void refreshGitMarks(workspaceId);
  } catch (error) {
    setDocError(workspaceId, path, errorText(error));
    throw error;
  } finally {
    clock.saving--;
    clock.saves++;
    if (clock.saving === 0 && clock.recheck) {
      clock.recheck = false;
      void checkDisk(workspaceId, path);
    }
  }
}

// A save that first reads what the disk holds, so a change made meanwhile by
// someone else is never written over unasked, even where no watcher tells of
// it (a browser polls): "changed" when the disk differs and "gone" when the
// file was deleted, where the person must choose; else the text is saved.
export async function saveUnlessChangedOnDisk(workspaceId: string, path: string): Promise<"saved" | "changed" | "gone"> {
  await checkDisk(workspaceId, path);
  const doc = docOf(workspaceId, path);
  if (!doc) return "saved";
  if (doc.gone) return "gone";
  if (saveWouldOverwrite(doc)) return "changed";
  await saveDoc(workspaceId, path);
  return "saved";
}

// Orders the disk reads of one open file against each other and against its
// saves. A read answers for the moment it was made: one that overlapped a save
// may hold the text from before it, and one overtaken by a later read holds an
// older text than the one already recorded; either would show a stale text as
// a change made on disk. Edits, reloads and "keep mine" change only the
// editor's side, so a read made across them still tells what the disk holds.
interface DiskClock {
  started: number; // reads begun
  applied: number; // the newest read recorded
  saves: number; // bumped when a save begins and when it ends
  saving: number; // saves in flight
  recheck: boolean; // a read was set aside during a save: read again after it
}

const diskClocks = new Map<string, DiskClock>();

function diskClock(workspaceId: string, path: string): DiskClock {
  const key = `${workspaceId}\n${path}`;
  let clock = diskClocks.get(key);
  if (!clock) diskClocks.set(key, (clock = { started: 0, applied: 0, saves: 0, saving: 0, recheck: false }));
  return clock;
}

// Reads the open file again and records a change made on disk.
export async function checkDisk(workspaceId: string, path: string): Promise<void> {
  const doc = docOf(workspaceId, path);
  if (!doc || doc.truncated) return;
  const clock = diskClock(workspaceId, path);
  if (clock.saving > 0) {
    clock.recheck = true;
    return;
  }
  const read = ++clock.started;
  const savesBefore = clock.saves;
  let file: Answer<"read_workspace_file">;
  try {
    file = await readFile(workspaceId, path);
  } catch (error) {
    // Unreadable for now: the next check tells. Missing: the person is told
    // and Save asks before making it again.
    if (!isMissingFile(error) || clock.saves !== savesBefore || read < clock.applied) return;
    clock.applied = read;
    setDoc(workspaceId, path, diskGone);
    return;
  }
  if (clock.saves !== savesBefore) {
    // Set aside, never simply dropped: a watcher may not fire again.
    if (clock.saving > 0) clock.recheck = true;
    else void checkDisk(workspaceId, path);
    return;
  }
  if (read < clock.applied || file.truncated) return;
  clock.applied = read;
  setDoc(workspaceId, path, (d) => diskRead(d, file.content));
}

export function reloadDoc(workspaceId: string, path: string): void {
  setDoc(workspaceId, path, reloaded);
}

export function keepMine(workspaceId: string, path: string): void {
  setDoc(workspaceId, path, keptMine);
}

// ---- file operations ----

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

export function forgetWorkspace(workspaceId: string): void {
  useFiles.setState((all) => {
    const byWorkspace = { ...all.byWorkspace };
    delete byWorkspace[workspaceId];
    return { byWorkspace };
  });
}

// ---- code intelligence ----

export interface CodeLocation {
  path: string; // relative to the workspace when inside it
  line: number; // 1-based
  column: number; // 1-based
}

// A location's path as the tree names it: relative to the workspace root.
export function workspaceRelative(root: string | undefined, path: string): string {
  const clean = path.replace(/^file:\/\//, "");
  const base = root?.replace(/\/+$/, "");
  if (base && clean.startsWith(base + "/")) return clean.slice(base.length + 1);
  return clean.replace(/^\.\//, "");
}

export async function findCode(
  workspaceId: string,
  root: string | undefined,
  kind: "definition" | "references",
  path: string,
  line: number,
  character: number,
): Promise<CodeLocation[]> {
  const params = { workspaceId, filePath: path, line, character };
  const answer = kind === "definition" ? await invoke("code_intel_definition", params) : await invoke("code_intel_references", { ...params, includeDeclaration: true });
  return answer.result.map((r) => ({ path: workspaceRelative(root, r.path || r.uri), line: r.range.start.line + 1, column: r.range.start.character + 1 }));
}
