// The files open in each workspace and the tree's open folders, kept by each
// page as its tabs are (stores/pageKept) and opened again after a reload: the
// editor's tabs in their order with the one shown, and the folders open in
// the tree (listed again with the tree's first listing).
import { KEPT_FILES, readKept, writeKept } from "../pageKept";
import { activateDoc, closeDoc, docOf, openFile } from "./openFiles";
import { filesOf, patch, useFiles } from "./state";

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

function keep(): void {
  if (restoring) return;
  const text = JSON.stringify(keptFiles());
  if (text === last) return;
  last = text;
  writeKept("layout", KEPT_FILES, JSON.parse(text));
}

// Opens again what this page kept, in the workspaces `registered` still
// knows; a file that went meanwhile stays closed. Kept state is written
// again once it is all open, not piece by piece.
export function restoreOpenFiles(registered: (workspaceId: string) => boolean): Promise<void> {
  if (restoring) return restoring;
  const kept = readKept("layout", KEPT_FILES);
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
          if (isGone(filesOf(workspaceId).docErrors[path])) closeDoc(workspaceId, path);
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

// The native side names a missing file by the system's error number.
const isGone = (error: string | undefined) => !!error && /\(os error (2|20)\)\s*$/.test(error);

useFiles.subscribe(keep);
last = JSON.stringify(keptFiles());
