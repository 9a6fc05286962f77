// The title each session is shown by, one per session for every place that
// names it (the Sessions list, the sidebar, Home, its tab): a title the user
// gave, else the catalog's. Keyed by the title store's thread id ("engine:id",
// or a Codex thread id), so a rename anywhere shows everywhere at once.
import { create } from "zustand";

export const useSessionTitles = create<{ byWorkspace: Record<string, Record<string, string>> }>(() => ({ byWorkspace: {} }));

export function noteSessionTitles(workspaceId: string, titles: Record<string, string>): void {
  const entries = Object.entries(titles).filter(([, title]) => title.trim());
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
