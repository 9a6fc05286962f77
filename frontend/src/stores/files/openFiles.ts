// The open files: read into a tab of the editor, edited, saved, and read
// again to notice a change someone else made on disk.
import { errorText, type Answer } from "../../native";
import { call, canCall, listen } from "./commands";
import { diskGone, diskRead, edited, keptMine, openedDoc, reloaded, saved, saveWouldOverwrite, type FileDoc } from "./doc";
import { isExternalPath } from "./external";
import { loadChildren, refreshGitMarks } from "./listing";
import { filesOf, patch } from "./state";
import { isShownFromBytes, needsLoad, parentOf } from "./tree";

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

// How often the open file is read again where no watcher tells of changes.
const DISK_POLL_MS = 1500;

// Notices changes to the open file made by someone else: the native watcher
// where there is one (its own reads when watching is turned off), else a read
// every DISK_POLL_MS. Answers what stops it.
export function watchOpenFile(workspaceId: string, path: string, root: string | undefined, watcherEnabled: boolean): () => void {
  const check = () => void checkDisk(workspaceId, path);
  if (canCall("configure_detached_external_change_monitor") && root && !isExternalPath(path)) {
    const stopListening = listen("detached-external-file-change-batch", (payload) => {
      const events = Array.isArray(payload) ? payload : [payload];
      if (events.some((e) => e?.workspaceId === workspaceId && e.normalizedPath === path)) check();
    });
    void call("configure_detached_external_change_monitor", { workspaceId, workspacePath: root, activeFilePath: path, watcherEnabled }).catch(() => undefined);
    return () => {
      stopListening();
      void call("clear_detached_external_change_monitor", { workspaceId }).catch(() => undefined);
    };
  }
  const timer = setInterval(check, DISK_POLL_MS);
  return () => clearInterval(timer);
}
