// The title each session is shown by, one per session for every place that
// names it (the Sessions list, the sidebar, Home, its tab): a title the user
// gave, else the catalog's. Keyed by the title store's thread id ("engine:id",
// or a Codex thread id), so a rename anywhere shows everywhere at once.
import { create } from "zustand";

export const useSessionTitles = create<{ byWorkspace: Record<string, Record<string, string>> }>(() => ({ byWorkspace: {} }));

// A title given here (a rename) is newer than every read that started before
// it: such a read, answered late, never puts the old title back.
let stamp = 0;
const givenAt = new Map<string, number>();
const givenKey = (workspaceId: string, threadId: string) => `${workspaceId}\n${threadId}`;

// Taken before a read of the catalog or of the titles; handed back with what it read.
export function titleStamp(): number {
  return stamp;
}

// Whether the title of a thread was given after a read stamped `since` began.
export function givenSince(workspaceId: string, threadId: string, since: number): boolean {
  return (givenAt.get(givenKey(workspaceId, threadId)) ?? 0) > since;
}

export function giveSessionTitle(workspaceId: string, threadId: string, title: string): void {
  givenAt.set(givenKey(workspaceId, threadId), ++stamp);
  noteSessionTitles(workspaceId, { [threadId]: title });
}

// Titles as a read found them; `since` is the read's stamp, and a title given
// after it stays.
export function noteSessionTitles(workspaceId: string, titles: Record<string, string>, since?: number): void {
  const entries = Object.entries(titles).filter(([id, title]) => title.trim() && (since === undefined || !givenSince(workspaceId, id, since)));
  if (entries.length === 0) return;
  useSessionTitles.setState((s) => {
    const before = s.byWorkspace[workspaceId] ?? {};
    if (entries.every(([id, title]) => before[id] === title)) return s;
    return { byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...before, ...Object.fromEntries(entries) } } };
  });
}

export function sessionTitle(workspaceId: string, threadId: string | null | undefined): string | undefined {
  return threadId ? useSessionTitles.getState().byWorkspace[workspaceId]?.[threadId] : undefined;
}
