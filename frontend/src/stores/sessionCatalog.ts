// The session catalog of a workspace as the sessions list shows it: a page at
// a time by the catalog's cursor, filtered by a search and by archive state,
// and the changes made from the list (rename, fork, archive, delete, folders).
// The sessions open in tabs are stores/conversations; the titles shown for
// them all are stores/sessionTitles.
import { useMemo } from "react";
import { create } from "zustand";
import { i18n } from "../i18n";
import { errorText, invoke, isAvailable } from "../native";
import { conversationsOfSession, sessionOfConversation, useConversations } from "./conversations/state";
import { giveSessionTitle, givenSince, noteSessionTitles, sessionTitle, titleStamp, useSessionTitles } from "./sessionTitles";
import { activateTab, openTab, renameTab, tabsOf } from "./ui";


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

interface SessionList {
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
}

interface SessionsState {
  byWorkspace: Record<string, SessionList>;
}

export const useSessions = create<SessionsState>(() => ({ byWorkspace: {} }));

const EMPTY: SessionList = { entries: [], cursor: null, keyword: "", status: "active", scope: "workspace", folderId: null, folders: [], folderCounts: {}, unassigned: null, loading: false, error: null };
const PAGE = 50;

export function sessionList(workspaceId: string): SessionList {
  return useSessions.getState().byWorkspace[workspaceId] ?? EMPTY;
}

function put(workspaceId: string, change: Partial<SessionList>): void {
  useSessions.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...sessionList(workspaceId), ...change } } }));
}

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

// The catalog's name for the workspace, else the last part of the folder
// the session ran in.
function workspaceLabelOf(e: Record<string, unknown>): string | null {
  for (const key of ["workspaceLabel", "matchedWorkspaceLabel"]) if (typeof e[key] === "string" && (e[key] as string).trim()) return (e[key] as string).trim();
  const cwd = typeof e.cwd === "string" ? e.cwd.replace(/[\\/]+$/, "") : "";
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
export function readPage(answer: unknown): { entries: SessionEntry[]; cursor: string | null } {
  const page = (answer ?? {}) as { data?: unknown; nextCursor?: unknown };
  const seen = new Set<string>();
  const entries = (Array.isArray(page.data) ? page.data : []).flatMap((raw) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (typeof e.sessionId !== "string" || typeof e.engine !== "string") return [];
    if (typeof e.parentSessionId === "string" && e.parentSessionId.trim()) return [];
    const canonical = typeof e.canonicalSessionId === "string" && e.canonicalSessionId.trim() ? e.canonicalSessionId.trim() : bareSessionId({ engine: e.engine, sessionId: e.sessionId });
    const identity = `${e.engine}:${typeof e.workspaceId === "string" ? e.workspaceId : ""}:${canonical}`;
    if (seen.has(identity)) return [];
    seen.add(identity);
    return [
      {
        sessionId: e.sessionId,
        engine: e.engine,
        title: typeof e.title === "string" ? shownTitle(e.engine, e.title) : "",
        updatedAt: typeof e.updatedAt === "number" ? e.updatedAt : 0,
        archivedAt: typeof e.archivedAt === "number" ? e.archivedAt : null,
        folderId: typeof e.folderId === "string" && e.folderId ? e.folderId : null,
        workspaceId: typeof e.workspaceId === "string" && e.workspaceId ? e.workspaceId : null,
        workspaceLabel: workspaceLabelOf(e),
      },
    ];
  });
  return { entries, cursor: typeof page.nextCursor === "string" && page.nextCursor ? page.nextCursor : null };
}

// The titles the user gave, by thread id; the catalog lists the first message.
// `since` is the titles store's stamp when the read began.
interface ReadTitles {
  byId: Record<string, string>;
  since: number;
}

async function readTitles(workspaceId: string): Promise<ReadTitles> {
  const since = titleStamp();
  try {
    const answer = await invoke("list_thread_titles", { workspaceId });
    const byId: Record<string, string> = {};
    if (answer && typeof answer === "object" && !Array.isArray(answer))
      for (const [k, v] of Object.entries(answer as Record<string, unknown>)) if (typeof v === "string" && v.trim()) byId[k] = v;
    return { byId, since };
  } catch {
    return { byId: {}, since };
  }
}

// A session renamed while the read was under way keeps its new title.
function withTitles(workspaceId: string, entries: SessionEntry[], titles: ReadTitles): SessionEntry[] {
  const named = entries.map((e) => {
    const id = threadIdOfSession(e);
    const title = givenSince(workspaceId, id, titles.since) ? sessionTitle(workspaceId, id) : titles.byId[id] ?? titles.byId[e.sessionId];
    return title ? { ...e, title } : e;
  });
  noteSessionTitles(workspaceId, Object.fromEntries(named.map((e) => [threadIdOfSession(e), e.title])), titles.since);
  return named;
}

// Sessions titled as every place shows them now: a rename made since they
// were read shows at once.
export function useTitledSessions<E extends SessionEntry>(workspaceId: string, entries: readonly E[]): E[] {
  const known = useSessionTitles((s) => s.byWorkspace[workspaceId]);
  return useMemo(() => entries.map((e) => {
    const title = known?.[threadIdOfSession(e)];
    return title && title !== e.title ? { ...e, title } : e;
  }), [entries, known]);
}

// Sessions the user renamed to a title holding the keyword: the catalog
// searches its own titles only. Each is found by its id, which the catalog's
// search also matches.
const RENAMED_LOOKUPS = 20;

async function renamedMatches(workspaceId: string, list: SessionList, titles: ReadTitles, have: SessionEntry[]): Promise<SessionEntry[]> {
  const keyword = list.keyword.trim().toLowerCase();
  if (!keyword || list.scope !== "workspace") return [];
  const listed = new Set(have.map(threadIdOfSession));
  const ids = Object.entries(titles.byId)
    .filter(([id, title]) => title.toLowerCase().includes(keyword) && !listed.has(id))
    .map(([id]) => id)
    .slice(0, RENAMED_LOOKUPS);
  const found = await Promise.all(
    ids.map(async (id) => {
      const bare = id.includes(":") ? id.slice(id.indexOf(":") + 1) : id;
      const query = { keyword: bare, status: list.status, folderId: list.folderId };
      const page = readPage(await invoke("list_workspace_sessions", { workspaceId, query, cursor: null, limit: PAGE }).catch(() => null));
      return page.entries.filter((e) => threadIdOfSession(e) === id || e.sessionId === id);
    }),
  );
  return found.flat();
}

// What changes a workspace's list of sessions as the page sees it: a
// conversation that gets its session, or whose turn ends (a new title, a new
// session after a rewind). Lists shown elsewhere read again when it changes.
export function useSessionsChange(workspaceId: string): string {
  return useConversations((s) =>
    Object.values(s.byKey)
      .filter((c) => c.workspaceId === workspaceId)
      .map((c) => `${sessionOfConversation(c)?.sessionId ?? ""}/${c.view.turnsEnded}`)
      .sort()
      .join(" "),
  );
}

// The most recent sessions of a workspace that are not archived, titled as
// the Sessions list titles them (a title the user gave before the catalog's
// first message).
export async function readRecentSessions(workspaceId: string, limit: number): Promise<SessionEntry[]> {
  const [answer, titles] = await Promise.all([invoke("list_workspace_sessions", { workspaceId, limit }), readTitles(workspaceId)]);
  // Archived sessions (a rewind's old one among them) are no recent work.
  return withTitles(workspaceId, readPage(answer).entries.filter((e) => e.archivedAt === null), titles);
}

// The catalog finds a session once the agent's log of it is written, a moment
// after its turn ended: a list read at once may not hold a conversation that
// answered here just now, and is read again a few times, further apart, until
// it does.
const SETTLE_DELAYS_MS = [300, 700, 1500, 3000];

function answeredHere(workspaceId: string): string[] {
  return Object.values(useConversations.getState().byKey)
    .filter((c) => c.workspaceId === workspaceId && c.view.turnsEnded > 0)
    .flatMap((c) => {
      const session = sessionOfConversation(c);
      return session ? [`${session.engine}:${bareSessionId(session)}`] : [];
    });
}

export async function readRecentSessionsSettled(workspaceId: string, limit: number, live: () => boolean): Promise<SessionEntry[]> {
  let entries = await readRecentSessions(workspaceId, limit);
  for (const delay of SETTLE_DELAYS_MS) {
    const listed = new Set(entries.map((e) => `${e.engine}:${bareSessionId(e)}`));
    if (!live() || answeredHere(workspaceId).every((id) => listed.has(id))) break;
    await new Promise((resolve) => setTimeout(resolve, delay));
    if (!live()) break;
    entries = await readRecentSessions(workspaceId, limit);
  }
  return entries;
}

// One tab per session, whether the catalog, Home or a fork named it.
export function sessionTabId(entry: Pick<SessionEntry, "sessionId" | "engine">): string {
  const bare = entry.sessionId.startsWith(`${entry.engine}:`) ? entry.sessionId.slice(entry.engine.length + 1) : entry.sessionId;
  return `session:${entry.engine}:${bare}`;
}

export function openSession(workspaceId: string, entry: Pick<SessionEntry, "sessionId" | "engine" | "title">): void {
  // A session already open in a tab (the one it was started in) is shown there.
  const open = tabsOf(workspaceId).extra.find((t) => conversationsOfSession(workspaceId, entry.engine, entry.sessionId).includes(t.id));
  if (open) return activateTab(workspaceId, open.id);
  openTab(workspaceId, {
    id: sessionTabId(entry),
    kind: "conversation",
    title: entry.title || undefined,
    params: { sessionId: entry.sessionId, engine: entry.engine },
  });
}

// A session renamed: the tabs it is open in (its own, or the one it was
// started in) take the new name too.
export function retitleTabs(workspaceId: string, tabIds: readonly string[], title: string): void {
  for (const id of tabIds) renameTab(workspaceId, id, title);
}

let generation = 0;
// Bumped by every change the list makes to its own entries (delete, archive,
// rename, move): a page read before that change still holds what it undid,
// a deleted session among it, and is read again rather than shown.
let changes = 0;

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

// ---- folders ----

// The folder filter's stand-ins: the sessions in no folder, and the folder the
// catalog keeps for sessions the system started (listed, never changed).
export const NO_FOLDER = "__root__";
export const SYSTEM_FOLDER = "__system_auto__";

export function readFolders(answer: unknown): SessionFolder[] {
  const folders = (answer as { folders?: unknown } | null)?.folders;
  return (Array.isArray(folders) ? folders : []).flatMap((raw) => {
    const f = (raw ?? {}) as Record<string, unknown>;
    if (typeof f.id !== "string" || typeof f.name !== "string") return [];
    return [{ id: f.id, name: f.name, parentId: typeof f.parentId === "string" && f.parentId ? f.parentId : null }];
  });
}

export interface FolderRow extends SessionFolder {
  // The names from the top down to this folder.
  path: string[];
}

// The folders in tree order: each under its parent, siblings in the catalog's
// order. A folder whose parent is missing shows at the top, and folders of a
// loop (which the catalog refuses to make) still show once each.
export function folderRows(folders: SessionFolder[]): FolderRow[] {
  const ids = new Set(folders.map((f) => f.id));
  const children = new Map<string | null, SessionFolder[]>();
  for (const f of folders) {
    const parent = f.parentId && f.parentId !== f.id && ids.has(f.parentId) ? f.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), f]);
  }
  const rows: FolderRow[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, path: string[]) => {
    for (const f of children.get(parent) ?? []) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      rows.push({ ...f, path: [...path, f.name] });
      walk(f.id, [...path, f.name]);
    }
  };
  walk(null, []);
  for (const f of folders) {
    if (seen.has(f.id)) continue;
    seen.add(f.id);
    rows.push({ ...f, path: [f.name] });
    walk(f.id, [f.name]);
  }
  return rows;
}

// The folder and every folder under it: where it cannot be moved.
export function folderSubtree(folders: SessionFolder[], folderId: string): Set<string> {
  const out = new Set([folderId]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of folders)
      if (f.parentId && out.has(f.parentId) && !out.has(f.id)) {
        out.add(f.id);
        grew = true;
      }
  }
  return out;
}

// The folders and their counts are read again after each change, and a read
// begun earlier may be answered later (a whole catalog build against a quick
// one): only the newest read's answer is shown.
const reads = new Map<string, number>();
function newestRead(what: string, workspaceId: string): () => boolean {
  const key = `${what}\n${workspaceId}`;
  const mine = (reads.get(key) ?? 0) + 1;
  reads.set(key, mine);
  return () => reads.get(key) === mine;
}

export async function loadFolders(workspaceId: string): Promise<void> {
  const newest = newestRead("folders", workspaceId);
  try {
    const folders = readFolders(await invoke("list_workspace_session_folders", { workspaceId }));
    if (newest()) put(workspaceId, { folders });
  } catch (error) {
    if (newest()) put(workspaceId, { error: errorText(error) });
  }
}

// How many of the list's sessions (active or archived) each folder holds; the
// counts are a help, so a failure leaves them out.
export async function loadFolderCounts(workspaceId: string): Promise<void> {
  if (!isAvailable("get_workspace_session_projection_summary")) return;
  const newest = newestRead("counts", workspaceId);
  try {
    const summary = await invoke("get_workspace_session_projection_summary", { workspaceId, query: { status: sessionList(workspaceId).status } });
    if (newest()) put(workspaceId, { folderCounts: summary?.folderCountsById ?? {}, unassigned: typeof summary?.unassignedFolderCount === "number" ? summary.unassignedFolderCount : null });
  } catch {
    if (newest()) put(workspaceId, { folderCounts: {}, unassigned: null });
  }
}

export async function createFolder(workspaceId: string, name: string, parentId: string | null = null): Promise<void> {
  await invoke("create_workspace_session_folder", { workspaceId, name: name.trim(), parentId });
  await loadFolders(workspaceId);
}

export async function renameFolder(workspaceId: string, folderId: string, name: string): Promise<void> {
  await invoke("rename_workspace_session_folder", { workspaceId, folderId, name: name.trim() });
  await loadFolders(workspaceId);
}

// Under another folder, or to the top level (null).
export async function moveFolder(workspaceId: string, folderId: string, parentId: string | null): Promise<void> {
  await invoke("move_workspace_session_folder", { workspaceId, folderId, parentId });
  await loadFolders(workspaceId);
}

// The folder and the folders under it go; their sessions move to the folder
// above, which the list then shows when it showed the deleted one.
export async function deleteFolder(workspaceId: string, folderId: string): Promise<void> {
  const before = sessionList(workspaceId);
  const parent = before.folders.find((f) => f.id === folderId)?.parentId ?? null;
  const gone = folderSubtree(before.folders, folderId);
  await invoke("delete_workspace_session_folder", { workspaceId, folderId });
  const list = sessionList(workspaceId);
  put(workspaceId, { folders: list.folders.filter((f) => !gone.has(f.id)) });
  await Promise.all([loadFolders(workspaceId), loadFolderCounts(workspaceId)]);
  if (list.folderId && gone.has(list.folderId)) await loadSessions(workspaceId, { folderId: parent });
}

// Puts a session into a folder (null: into none).
export async function moveSessionToFolder(workspaceId: string, entry: SessionEntry, folderId: string | null): Promise<void> {
  const answer = await invoke("assign_workspace_session_folder", { workspaceId, sessionId: entry.sessionId, folderId });
  placeMoved(workspaceId, [entry], typeof answer?.folderId === "string" && answer.folderId ? answer.folderId : null);
  await loadFolderCounts(workspaceId);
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

const sameSession = (a: Pick<SessionEntry, "sessionId" | "engine">, b: Pick<SessionEntry, "sessionId" | "engine">) => a.sessionId === b.sessionId && a.engine === b.engine;

export async function renameSession(workspaceId: string, entry: SessionEntry, title: string): Promise<void> {
  await invoke("set_thread_title", { workspaceId, threadId: threadIdOfSession(entry), title: title.trim() });
  changes++;
  giveSessionTitle(workspaceId, threadIdOfSession(entry), title.trim());
  put(workspaceId, { entries: sessionList(workspaceId).entries.map((e) => (sameSession(e, entry) ? { ...e, title: title.trim() } : e)) });
}

function drop(workspaceId: string, gone: SessionEntry[]): void {
  changes++;
  put(workspaceId, { entries: sessionList(workspaceId).entries.filter((e) => !gone.some((g) => sameSession(e, g))) });
}

// What a change of several sessions did: the catalog answers per session, and
// the sessions it refused stay as they were, with its reasons.
export interface BatchOutcome {
  changed: SessionEntry[];
  refused: { entry: SessionEntry; error: string }[];
}

type BatchAnswer = { results?: ({ sessionId?: string; ok?: boolean; error?: string } | null)[] } | null | undefined;

export function readOutcome(entries: SessionEntry[], answer: BatchAnswer, fallback: string): BatchOutcome {
  const results = answer?.results ?? [];
  const out: BatchOutcome = { changed: [], refused: [] };
  entries.forEach((entry, at) => {
    // By id; by place when the catalog wrote the id otherwise (and the
    // result there is no other session's).
    const placed = results[at];
    const result = results.find((r) => r?.sessionId === entry.sessionId) ?? (placed && !entries.some((e) => e.sessionId === placed.sessionId) ? placed : undefined);
    if (result && result.ok === false) out.refused.push({ entry, error: result.error || fallback });
    else out.changed.push(entry);
  });
  return out;
}

// One session changed by a batch command: its refusal is an error.
function single(outcome: BatchOutcome): void {
  const refused = outcome.refused[0];
  if (refused) throw new Error(refused.error);
}

export async function archiveSessions(workspaceId: string, entries: SessionEntry[], archive: boolean): Promise<BatchOutcome> {
  const params = { workspaceId, sessionIds: entries.map((e) => e.sessionId) };
  const answer = await (archive ? invoke("archive_workspace_sessions", params) : invoke("unarchive_workspace_sessions", params));
  const outcome = readOutcome(entries, answer, i18n.t(archive ? "errors.notArchived" : "errors.notUnarchived"));
  drop(workspaceId, outcome.changed);
  void loadFolderCounts(workspaceId);
  return outcome;
}

export async function archiveSession(workspaceId: string, entry: SessionEntry, archive: boolean): Promise<void> {
  single(await archiveSessions(workspaceId, [entry], archive));
}

export async function deleteSessions(workspaceId: string, entries: SessionEntry[]): Promise<BatchOutcome> {
  const answer = await invoke("delete_workspace_sessions", { workspaceId, sessionIds: entries.map((e) => e.sessionId) });
  const outcome = readOutcome(entries, answer, i18n.t("errors.notDeleted"));
  drop(workspaceId, outcome.changed);
  void loadFolderCounts(workspaceId);
  return outcome;
}

export async function deleteSession(workspaceId: string, entry: SessionEntry): Promise<void> {
  single(await deleteSessions(workspaceId, [entry]));
}

// Moved sessions take their new folder; a list filtered to one folder keeps
// only what is still in it.
function placeMoved(workspaceId: string, moved: SessionEntry[], folderId: string | null): void {
  const list = sessionList(workspaceId);
  const stays = list.folderId === null || list.folderId === (folderId ?? NO_FOLDER);
  const isMoved = (e: SessionEntry) => moved.some((m) => sameSession(e, m));
  changes++;
  put(workspaceId, { entries: stays ? list.entries.map((e) => (isMoved(e) ? { ...e, folderId } : e)) : list.entries.filter((e) => !isMoved(e)) });
}

export async function moveSessionsToFolder(workspaceId: string, entries: SessionEntry[], folderId: string | null): Promise<BatchOutcome> {
  const answer = await invoke("assign_workspace_session_folders", { workspaceId, sessionIds: entries.map((e) => e.sessionId), folderId });
  const outcome = readOutcome(entries, answer, i18n.t("errors.notMoved"));
  placeMoved(workspaceId, outcome.changed, folderId === NO_FOLDER ? null : folderId);
  await loadFolderCounts(workspaceId);
  return outcome;
}

// A copy of the session to continue separately; answers the copy's session id.
export async function forkSession(workspaceId: string, workspacePath: string, entry: SessionEntry): Promise<string | null> {
  let answer: unknown;
  if (entry.engine === "codex") answer = await invoke("fork_thread", { workspaceId, threadId: bareSessionId(entry) });
  else if (entry.engine === "claude") answer = await invoke("fork_claude_session", { workspacePath, sessionId: bareSessionId(entry) });
  else throw new Error(i18n.t("errors.noFork", { engine: entry.engine }));
  const a = (answer ?? {}) as Record<string, unknown>;
  const thread = ((a.result as Record<string, unknown>)?.thread ?? a.thread) as { id?: string } | undefined;
  const id = a.sessionId ?? thread?.id ?? a.threadId;
  return typeof id === "string" ? id : null;
}

// ---- shared sessions (one conversation continued by Claude and Codex) ----

export interface SharedSessionEntry {
  // "shared:" and the session's id, as the shared-session commands take it.
  threadId: string;
  title: string;
  updatedAt: number;
  engine: string;
}

export function readSharedSessions(answer: unknown): SharedSessionEntry[] {
  return (Array.isArray(answer) ? answer : []).flatMap((raw) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (typeof e.threadId !== "string" || !e.threadId.startsWith("shared:")) return [];
    return [
      {
        threadId: e.threadId,
        title: typeof e.title === "string" ? e.title : "",
        updatedAt: typeof e.updatedAt === "number" ? e.updatedAt : 0,
        engine: typeof e.selectedEngine === "string" ? e.selectedEngine : "claude",
      },
    ];
  });
}

interface SharedList {
  entries: SharedSessionEntry[];
  error: string | null;
}

export const useSharedSessions = create<{ byWorkspace: Record<string, SharedList> }>(() => ({ byWorkspace: {} }));

function putShared(workspaceId: string, change: Partial<SharedList>): void {
  useSharedSessions.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { entries: [], error: null, ...s.byWorkspace[workspaceId], ...change } } }));
}

export async function loadSharedSessions(workspaceId: string): Promise<void> {
  try {
    putShared(workspaceId, { entries: readSharedSessions(await invoke("list_shared_sessions", { workspaceId })), error: null });
  } catch (error) {
    putShared(workspaceId, { error: errorText(error) });
  }
}

export async function deleteSharedSession(workspaceId: string, threadId: string): Promise<void> {
  await invoke("delete_shared_session", { workspaceId, threadId });
  putShared(workspaceId, { entries: (useSharedSessions.getState().byWorkspace[workspaceId]?.entries ?? []).filter((e) => e.threadId !== threadId) });
}
