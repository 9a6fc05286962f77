// The unsaved text of each open file, kept by each page beside its open files
// (stores/pageKept) so that a reload shows it again as unsaved. What is kept
// is bounded, per file and in all: a text past either bound is not kept, and
// the page says so beside the file, so that nobody counts on it.
import { create } from "zustand";
import { isDirty, isPreviewOnly, type KeptText } from "./doc";
import type { WorkspaceFiles } from "./state";

// Characters of one file's text and the text it was edited from, together.
export const KEPT_TEXT_PER_FILE = 256 * 1024;
// Characters of every kept text of the page.
export const KEPT_TEXT_IN_ALL = 1024 * 1024;

export type KeptTexts = Record<string, Record<string, KeptText>>;

const keyOf = (workspaceId: string, path: string) => `${workspaceId}\n${path}`;

// The unsaved files that were not kept, by workspace and path.
export const useUnkeptTexts = create<{ unkept: ReadonlySet<string> }>(() => ({ unkept: new Set() }));

export const isTextUnkept = (unkept: ReadonlySet<string>, workspaceId: string, path: string) => unkept.has(keyOf(workspaceId, path));

// What to keep of the open files' unsaved text, in the order they are open,
// and which unsaved files are past the bounds.
export function keptTexts(byWorkspace: Record<string, Pick<WorkspaceFiles, "docs">>): { kept: KeptTexts; unkept: Set<string> } {
  const kept: KeptTexts = {};
  const unkept = new Set<string>();
  let left = KEPT_TEXT_IN_ALL;
  for (const [workspaceId, files] of Object.entries(byWorkspace)) {
    for (const doc of files.docs) {
      if (!isDirty(doc) || isPreviewOnly(doc)) continue;
      const size = doc.text.length + doc.base.length;
      if (size > KEPT_TEXT_PER_FILE || size > left) {
        unkept.add(keyOf(workspaceId, doc.path));
        continue;
      }
      left -= size;
      (kept[workspaceId] ??= {})[doc.path] = { text: doc.text, base: doc.base };
    }
  }
  return { kept, unkept };
}

// The kept text of one file, read back from what a page stored (any shape).
export function keptTextOf(kept: unknown, workspaceId: string, path: string): KeptText | null {
  if (!kept || typeof kept !== "object" || Array.isArray(kept)) return null;
  const files = (kept as Record<string, unknown>)[workspaceId];
  if (!files || typeof files !== "object" || Array.isArray(files)) return null;
  const entry = (files as Record<string, unknown>)[path] as Partial<KeptText> | null | undefined;
  return entry && typeof entry.text === "string" && typeof entry.base === "string" ? { text: entry.text, base: entry.base } : null;
}

export function sameTexts(a: KeptTexts, b: KeptTexts): boolean {
  const workspaces = Object.keys(a);
  if (workspaces.length !== Object.keys(b).length) return false;
  return workspaces.every((ws) => {
    const x = a[ws] ?? {};
    const y = b[ws];
    if (!y || Object.keys(x).length !== Object.keys(y).length) return false;
    return Object.entries(x).every(([path, t]) => y[path]?.text === t.text && y[path]?.base === t.base);
  });
}

export function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  return a.size === b.size && [...a].every((k) => b.has(k));
}
