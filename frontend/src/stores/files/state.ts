// The files store's state: one record per workspace, which the tree's and
// the open files' functions each change through patch.
import { create } from "zustand";
import type { FileDoc } from "./doc";
import { emptyTree, type TreeModel } from "./tree";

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

export const blank = (): WorkspaceFiles => ({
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

export function patch(workspaceId: string, change: (s: WorkspaceFiles) => Partial<WorkspaceFiles>): void {
  useFiles.setState((all) => {
    const current = all.byWorkspace[workspaceId] ?? blank();
    return { byWorkspace: { ...all.byWorkspace, [workspaceId]: { ...current, ...change(current) } } };
  });
}

export const withItem = (set: ReadonlySet<string>, item: string, on: boolean) => {
  const next = new Set(set);
  if (on) next.add(item);
  else next.delete(item);
  return next;
};
