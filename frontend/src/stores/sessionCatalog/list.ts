// The list itself: a page at a time by the catalog's cursor, filtered by a
// search, archive state, scope and folder, each row titled as every place
// shows it.
import { useMemo } from "react";
import { create } from "zustand";
import { i18n } from "../../i18n";
import { errorText, invoke } from "../../native";
import { fieldsOf, readListOr, readMapOr, readStringOr } from "../../native/readers/fields.generated";
import { readWorkspaceSessionCatalogEntry } from "../../native/readers/WorkspaceSessionCatalogEntry.generated";
import { noteListed } from "./listed";
import { givenSince, noteSessionTitles, sessionTitle, shownTitle, titleStamp, useSessionTitles, useTitleLanguage } from "../sessionTitles";

export { shownTitle };

export interface SessionEntry {
  sessionId: string;
  engine: string;
  title: string;
  updatedAt: number;
  archivedAt: number | null;
  // The folder the catalog keeps the session in (none: the top level).
  folderId: string | null;
  // The workspace the catalog places it in, where it says (a list across
  // projects holds several).
  workspaceId?: string | null;
  workspaceLabel?: string | null;
  // The agent's own placeholder name, where `title` is it in the page's words.
  placeholder?: string;
}

export type SessionStatus = "active" | "archived";
// The workspace's own catalog, the sessions of related projects, or every
// Codex session on the machine.
export type SessionScope = "workspace" | "related" | "global";

export interface SessionFolder {
  id: string;
  name: string;
  parentId: string | null;
}

export interface SessionList {
  entries: SessionEntry[];
  cursor: string | null;
  keyword: string;
  status: SessionStatus;
  scope: SessionScope;
  // Only the workspace's catalog has folders.
  folderId: string | null;
  folders: SessionFolder[];
  // Sessions per folder, and those in none (null until counted).
  folderCounts: Record<string, number>;
  unassigned: number | null;
  loading: boolean;
  error: string | null;
  // Bumped by each change made to the workspace's sessions from any list (one
  // across workspaces included): other places showing them read again.
  revision: number;
}

interface SessionsState {
  byWorkspace: Record<string, SessionList>;
}

export const useSessions = create<SessionsState>(() => ({ byWorkspace: {} }));

const EMPTY: SessionList = { entries: [], cursor: null, keyword: "", status: "active", scope: "workspace", folderId: null, folders: [], folderCounts: {}, unassigned: null, loading: false, error: null, revision: 0 };
const PAGE = 50;

export function sessionList(workspaceId: string): SessionList {
  return useSessions.getState().byWorkspace[workspaceId] ?? EMPTY;
}

export function put(workspaceId: string, change: Partial<SessionList>): void {
  useSessions.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...sessionList(workspaceId), ...change } } }));
}

// A placeholder shown in the page's words follows the page's language.
i18n.on?.("languageChanged", () => {
  const { byWorkspace } = useSessions.getState();
  if (!Object.values(byWorkspace).some((list) => list.entries.some((e) => e.placeholder))) return;
  const again = (entries: SessionEntry[]) => entries.map((e) => (e.placeholder ? { ...e, title: shownTitle(e.engine, e.placeholder) } : e));
  useSessions.setState({
    byWorkspace: Object.fromEntries(Object.entries(byWorkspace).map(([id, list]) => [id, { ...list, entries: again(list.entries) }])),
  });
});

// The catalog's name for the workspace, else the last part of the folder
// the session ran in.
function workspaceLabelOf(e: { workspaceLabel?: string; matchedWorkspaceLabel?: string; cwd?: string }): string | null {
  for (const label of [e.workspaceLabel, e.matchedWorkspaceLabel]) if (label?.trim()) return label.trim();
  const cwd = (e.cwd ?? "").replace(/[\\/]+$/, "");
  return cwd ? (cwd.split(/[\\/]/).pop() ?? null) : null;
}

// Titles that sessions of different workspaces share: where such rows are
// shown side by side, each names its workspace.
export function ambiguousTitles(rows: Iterable<{ title: string; workspaceId?: string | null }>): Set<string> {
  const seen = new Map<string, string | null | undefined>();
  const out = new Set<string>();
  for (const row of rows) {
    const title = titleKey(row.title);
    if (!title) continue;
    if (!seen.has(title)) seen.set(title, row.workspaceId);
    else if (seen.get(title) !== row.workspaceId) out.add(title);
  }
  return out;
}

export const titleKey = (title: string) => title.trim().toLowerCase();

// The titles each workspace's rows show in the sidebar now.
export const useSidebarTitles = create<{ byWorkspace: Record<string, string[]> }>(() => ({ byWorkspace: {} }));

export function noteSidebarTitles(workspaceId: string, titles: string[]): void {
  useSidebarTitles.setState((s) => {
    const before = s.byWorkspace[workspaceId] ?? [];
    if (before.length === titles.length && before.every((t, i) => t === titles[i])) return s;
    return { byWorkspace: { ...s.byWorkspace, [workspaceId]: titles } };
  });
}

// One row per conversation: a sub-agent's session (a Codex review, a Claude
// task) is part of the conversation it ran for, and a session the catalog
// names twice (by its id and by its engine's) is shown once.
// A row without a session id or an engine names nothing to open. Only the
// rows and the cursor are read: the page's source statuses, which the list
// does not show, would weigh on the first paint.
export function readPage(answer: unknown): { entries: SessionEntry[]; cursor: string | null } {
  const page = fieldsOf(answer);
  const seen = new Set<string>();
  const entries = readListOr(page.data, readWorkspaceSessionCatalogEntry, []).flatMap((e) => {
    if (!e.sessionId || !e.engine) return [];
    if (e.parentSessionId?.trim()) return [];
    const canonical = e.canonicalSessionId?.trim() || bareSessionId({ engine: e.engine, sessionId: e.sessionId });
    const identity = `${e.engine}:${e.workspaceId}:${canonical}`;
    if (seen.has(identity)) return [];
    seen.add(identity);
    const title = shownTitle(e.engine, e.title);
    return [
      {
        sessionId: e.sessionId,
        engine: e.engine,
        title,
        ...(title !== e.title ? { placeholder: e.title } : {}),
        updatedAt: e.updatedAt,
        archivedAt: e.archivedAt ?? null,
        folderId: e.folderId || null,
        workspaceId: e.workspaceId || null,
        workspaceLabel: workspaceLabelOf(e),
      },
    ];
  });
  return { entries, cursor: readStringOr(page.nextCursor, null) || null };
}

// The titles the user gave, by thread id; the catalog lists the first message.
// `since` is the titles store's stamp when the read began.
export interface ReadTitles {
  byId: Record<string, string>;
  since: number;
}

export async function readTitles(workspaceId: string): Promise<ReadTitles> {
  const since = titleStamp();
  try {
    const titles = readMapOr(await invoke("list_thread_titles", { workspaceId }), (v) => readStringOr(v, ""), {});
    return { byId: Object.fromEntries(Object.entries(titles).filter(([, title]) => title.trim())), since };
  } catch {
    return { byId: {}, since };
  }
}

// A session renamed while the read was under way keeps its new title. Every
// list titles its rows here, so here they are noted as listed too.
export function withTitles(workspaceId: string, entries: SessionEntry[], titles: ReadTitles): SessionEntry[] {
  noteListed(workspaceId, entries);
  const named = entries.map((e) => {
    const id = threadIdOfSession(e);
    const title = givenSince(workspaceId, id, titles.since) ? sessionTitle(workspaceId, id) : titles.byId[id] ?? titles.byId[e.sessionId];
    return title ? titledAs(e, title) : e;
  });
  // Kept as written: the places that show a placeholder put it in their words.
  noteSessionTitles(workspaceId, Object.fromEntries(named.map((e) => [threadIdOfSession(e), writtenTitle(e)])), titles.since);
  return named;
}

// The title as the catalog or the person wrote it, before the page put it in its words.
export const writtenTitle = (e: Pick<SessionEntry, "title" | "placeholder">): string => e.placeholder ?? e.title;

// The entry under a title as written, shown in the page's words now.
function titledAs<E extends SessionEntry>(e: E, written: string): E {
  const shown = shownTitle(e.engine, written);
  if (shown === e.title && (shown === written ? e.placeholder === undefined : e.placeholder === written)) return e;
  const { placeholder: _was, ...rest } = e;
  return (shown === written ? { ...rest, title: shown } : { ...rest, title: shown, placeholder: written }) as E;
}

// Sessions titled as every place shows them now: a rename made since they
// were read shows at once, and a placeholder is in the page's language.
export function useTitledSessions<E extends SessionEntry>(workspaceId: string, entries: readonly E[]): E[] {
  const known = useSessionTitles((s) => s.byWorkspace[workspaceId]);
  const language = useTitleLanguage((s) => s.language);
  return useMemo(() => entries.map((e) => titledAs(e, known?.[threadIdOfSession(e)] ?? writtenTitle(e))), [entries, known, language]); // eslint-disable-line react-hooks/exhaustive-deps
}

// Sessions the user renamed to a title holding the keyword, in every scope
// (titles are kept by thread id, whichever workspace): the catalog searches
// its own titles only. Each is found by its id, which the catalog's
// search also matches.
const RENAMED_LOOKUPS = 20;

async function renamedMatches(workspaceId: string, list: SessionList, titles: ReadTitles, have: SessionEntry[]): Promise<SessionEntry[]> {
  const keyword = list.keyword.trim().toLowerCase();
  if (!keyword) return [];
  const listed = new Set(have.map(threadIdOfSession));
  const ids = Object.entries(titles.byId)
    .filter(([id, title]) => title.toLowerCase().includes(keyword) && !listed.has(id))
    .map(([id]) => id)
    .slice(0, RENAMED_LOOKUPS);
  const found = await Promise.all(
    ids.map(async (id) => {
      const bare = id.includes(":") ? id.slice(id.indexOf(":") + 1) : id;
      const page = readPage(await fetchPage(workspaceId, { ...list, keyword: bare }, null).catch(() => null));
      return page.entries.filter((e) => threadIdOfSession(e) === id || e.sessionId === id);
    }),
  );
  return found.flat();
}

let generation = 0;
// Bumped by every change the list makes to its own entries (delete, archive,
// rename, move): a page read before that change still holds what it undid,
// a deleted session among it, and is read again rather than shown.
let changes = 0;
export function noteListChange(): void {
  changes++;
}

type ListChange = Partial<Pick<SessionList, "keyword" | "status" | "scope" | "folderId">>;

// One page of the list's scope, filtered as the list is.
function fetchPage(workspaceId: string, list: SessionList, cursor: string | null): Promise<unknown> {
  const query = { keyword: list.keyword.trim() || null, status: list.status, folderId: list.scope === "workspace" ? list.folderId : null };
  const page = { query, cursor, limit: PAGE };
  if (list.scope === "related") return invoke("list_project_related_sessions", { workspaceId, ...page });
  if (list.scope === "global") return invoke("list_global_codex_sessions", page);
  return invoke("list_workspace_sessions", { workspaceId, ...page });
}

// The first page for the list's search, status, scope and folder (a change starts over).
export async function loadSessions(workspaceId: string, change: ListChange = {}): Promise<void> {
  const mine = ++generation;
  put(workspaceId, { ...change, loading: true, error: null });
  const list = sessionList(workspaceId);
  try {
    let seen: number;
    let answer: unknown;
    let titles: ReadTitles;
    do {
      seen = changes;
      [answer, titles] = await Promise.all([fetchPage(workspaceId, list, null), readTitles(workspaceId)]);
      if (mine !== generation) return;
    } while (seen !== changes);
    const page = readPage(answer);
    const renamed = await renamedMatches(workspaceId, list, titles, page.entries);
    if (mine !== generation) return;
    const entries = [...page.entries, ...renamed].sort((a, b) => b.updatedAt - a.updatedAt);
    put(workspaceId, { entries: withTitles(workspaceId, entries, titles), cursor: page.cursor, loading: false });
  } catch (error) {
    if (mine === generation) put(workspaceId, { entries: [], cursor: null, loading: false, error: errorText(error) });
  }
}

export async function loadMoreSessions(workspaceId: string): Promise<void> {
  const list = sessionList(workspaceId);
  if (!list.cursor || list.loading) return;
  const mine = generation;
  const before = changes;
  put(workspaceId, { loading: true, error: null });
  try {
    const page = readPage(await fetchPage(workspaceId, list, list.cursor));
    page.entries = withTitles(workspaceId, page.entries, await readTitles(workspaceId));
    // A new search or scope started meanwhile: this page is of the old one.
    if (mine !== generation) return;
    // The list changed meanwhile: the same page is asked for again when shown.
    if (before !== changes) return put(workspaceId, { loading: false });
    const now = sessionList(workspaceId).entries;
    const seen = new Set(now.map((e) => `${e.engine}:${e.sessionId}`));
    put(workspaceId, { entries: [...now, ...page.entries.filter((e) => !seen.has(`${e.engine}:${e.sessionId}`))], cursor: page.cursor, loading: false });
  } catch (error) {
    if (mine === generation) put(workspaceId, { loading: false, error: errorText(error) });
  }
}

// The thread id the title store and the engines know a session by.
export function threadIdOfSession(entry: Pick<SessionEntry, "engine" | "sessionId">): string {
  if (entry.engine === "codex" || entry.sessionId.includes(":")) return entry.sessionId;
  return `${entry.engine}:${entry.sessionId}`;
}

// The id the engine's own commands take ("claude:abc" → "abc").
export function bareSessionId(entry: Pick<SessionEntry, "engine" | "sessionId">): string {
  const prefix = `${entry.engine}:`;
  return entry.sessionId.startsWith(prefix) ? entry.sessionId.slice(prefix.length) : entry.sessionId;
}
