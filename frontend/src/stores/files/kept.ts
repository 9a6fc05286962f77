// The files open in each workspace and the tree's open folders, kept by each
// page as its tabs are (stores/pageKept) and opened again after a reload: the
// editor's tabs in their order with the one shown, and the folders open in
// the tree (listed again with the tree's first listing), and the unsaved
// text of each (keptText).
import { KEPT_FILES, KEPT_TEXTS, readKept, writeKept } from "../pageKept";
import { keptTextOfGone, withKeptText, type FileDoc } from "./doc";
import { keptTexts, keptTextOf, sameSet, sameTexts, useUnkeptTexts, type KeptTexts } from "./keptText";
import { activateDoc, closeDoc, docOf, openFile } from "./openFiles";
import { filesOf, patch, useFiles, type WorkspaceFiles } from "./state";

interface KeptFiles {
  open: string[];
  active: string | null;
  expanded: string[];
}

export function keptFiles(): Record<string, KeptFiles> {
  const out: Record<string, KeptFiles> = {};
  for (const [workspaceId, files] of Object.entries(useFiles.getState().byWorkspace)) {
    const open = files.docs.map((d) => d.path);
    const expanded = [...files.expanded].sort();
    if (open.length === 0 && expanded.length === 0) continue;
    out[workspaceId] = { open, active: files.active && open.includes(files.active) ? files.active : null, expanded };
  }
  return out;
}

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v.length > 0) : []);

function keptOf(value: unknown): KeptFiles | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const { open, active, expanded } = value as Record<string, unknown>;
  return { open: strings(open), active: typeof active === "string" ? active : null, expanded: strings(expanded) };
}

let restoring: Promise<void> | null = null;
let last = "";
let lastTexts: KeptTexts = {};
let lastDocs: Record<string, WorkspaceFiles> = {};

function keep(): void {
  if (restoring) return;
  const text = JSON.stringify(keptFiles());
  if (text !== last) {
    last = text;
    writeKept("layout", KEPT_FILES, JSON.parse(text));
  }
  keepTexts();
}

// Read again only when an open file changed: typing changes its doc.
function keepTexts(): void {
  const byWorkspace = useFiles.getState().byWorkspace;
  const ids = Object.keys(byWorkspace);
  if (ids.length === Object.keys(lastDocs).length && ids.every((id) => lastDocs[id]?.docs === byWorkspace[id]?.docs)) return;
  lastDocs = byWorkspace;
  const { kept, unkept } = keptTexts(byWorkspace);
  if (!sameSet(unkept, useUnkeptTexts.getState().unkept)) useUnkeptTexts.setState({ unkept });
  if (sameTexts(kept, lastTexts)) return;
  lastTexts = kept;
  writeKept("layout", KEPT_TEXTS, kept);
}

// Opens again what this page kept, in the workspaces `registered` still
// knows; a file that went meanwhile stays closed. Kept state is written
// again once it is all open, not piece by piece.
export function restoreOpenFiles(registered: (workspaceId: string) => boolean): Promise<void> {
  if (restoring) return restoring;
  const kept = readKept("layout", KEPT_FILES);
  const texts = readKept("layout", KEPT_TEXTS);
  const work = async () => {
    if (!kept || typeof kept !== "object" || Array.isArray(kept)) return;
    await Promise.all(
      Object.entries(kept as Record<string, unknown>).map(async ([workspaceId, value]) => {
        const files = keptOf(value);
        if (!files || !registered(workspaceId)) return;
        patch(workspaceId, (s) => ({ expanded: new Set([...s.expanded, ...files.expanded]) }));
        for (const path of files.open) {
          if (docOf(workspaceId, path)) continue;
          await openFile(workspaceId, path);
          const text = keptTextOf(texts, workspaceId, path);
          const gone = isGone(filesOf(workspaceId).docErrors[path]);
          if (text) restoreText(workspaceId, path, text, gone);
          else if (gone) closeDoc(workspaceId, path);
        }
        const shown = files.active ?? files.open[files.open.length - 1];
        if (shown && docOf(workspaceId, shown)) activateDoc(workspaceId, shown);
      }),
    );
  };
  restoring = work().finally(() => {
    restoring = null;
    keep();
  });
  return restoring;
}

// A file with unsaved text stays open with it, whatever the disk did.
function restoreText(workspaceId: string, path: string, text: { text: string; base: string }, gone: boolean): void {
  const doc = docOf(workspaceId, path);
  if (!doc) return;
  let next: FileDoc;
  if (gone) next = keptTextOfGone(path, text);
  else if (doc.truncated) return;
  else next = withKeptText(doc, text);
  patch(workspaceId, (s) => {
    const docErrors = { ...s.docErrors };
    if (gone) delete docErrors[path];
    return { docs: s.docs.map((d) => (d.path === path ? next : d)), docErrors };
  });
}

// The native side names a missing file by the system's error number.
const isGone = (error: string | undefined) => !!error && /\(os error (2|20)\)\s*$/.test(error);

useFiles.subscribe(keep);
last = JSON.stringify(keptFiles());
lastDocs = useFiles.getState().byWorkspace;
lastTexts = keptTexts(lastDocs).kept;
