// The title each session is shown by, one per session for every place that
// names it (the Sessions list, the sidebar, Home, its tab): a title the user
// gave, else the catalog's. Keyed by the title store's thread id ("engine:id",
// or a Codex thread id), so a rename anywhere shows everywhere at once.
// Titles are kept as written; one the agent left as its placeholder is put
// in the page's words where it is shown, so it follows the page's language.
import { create } from "zustand";
import { i18n } from "../i18n";

// OpenCode names a session "New session - <ISO time>" until it gives it a
// title of its own: shown as the agent's session of that time, in the page's
// language.
const OPENCODE_PLACEHOLDER = /^New session - (\d{4}-\d\d-\d\dT\d\d:\d\d(?::\d\d(?:\.\d+)?)?Z)$/;

export function shownTitle(engine: string, title: string): string {
  const placeholder = engine === "opencode" ? OPENCODE_PLACEHOLDER.exec(title.trim()) : null;
  if (!placeholder) return title;
  const when = new Date(placeholder[1]!);
  if (Number.isNaN(when.getTime())) return title;
  const locale = i18n.language?.startsWith("zh") ? "zh-CN" : "en";
  return i18n.t("app.openCodeSessionOf", { when: when.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" }) });
}

// The page's language as the titles are shown in: a hook that puts titles
// in words depends on it, so they are put again when it changes.
export const useTitleLanguage = create<{ language: string }>(() => ({ language: i18n.language ?? "" }));
i18n.on?.("languageChanged", (language: string) => useTitleLanguage.setState({ language }));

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
