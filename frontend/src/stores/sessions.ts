// The session catalog of a workspace as the sessions list shows it: a page at
// a time by the catalog's cursor, filtered by a search and by archive state,
// and the changes made from the list (rename, fork, archive, delete).
import { create } from "zustand";
import { errorText, invoke } from "../native";


export interface SessionEntry {
  sessionId: string;
  engine: string;
  title: string;
  updatedAt: number;
  archivedAt: number | null;
}

export type SessionStatus = "active" | "archived";

interface SessionList {
  entries: SessionEntry[];
  cursor: string | null;
  keyword: string;
  status: SessionStatus;
  loading: boolean;
  error: string | null;
}

interface SessionsState {
  byWorkspace: Record<string, SessionList>;
}

export const useSessions = create<SessionsState>(() => ({ byWorkspace: {} }));

const EMPTY: SessionList = { entries: [], cursor: null, keyword: "", status: "active", loading: false, error: null };
const PAGE = 50;

export function sessionList(workspaceId: string): SessionList {
  return useSessions.getState().byWorkspace[workspaceId] ?? EMPTY;
}

function put(workspaceId: string, change: Partial<SessionList>): void {
  useSessions.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...sessionList(workspaceId), ...change } } }));
}

export function readPage(answer: unknown): { entries: SessionEntry[]; cursor: string | null } {
  const page = (answer ?? {}) as { data?: unknown; nextCursor?: unknown };
  const entries = (Array.isArray(page.data) ? page.data : []).flatMap((raw) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (typeof e.sessionId !== "string" || typeof e.engine !== "string") return [];
    return [
      {
        sessionId: e.sessionId,
        engine: e.engine,
        title: typeof e.title === "string" ? e.title : "",
        updatedAt: typeof e.updatedAt === "number" ? e.updatedAt : 0,
        archivedAt: typeof e.archivedAt === "number" ? e.archivedAt : null,
      },
    ];
  });
  return { entries, cursor: typeof page.nextCursor === "string" && page.nextCursor ? page.nextCursor : null };
}

// The titles the user gave, by thread id; the catalog lists the first message.
async function readTitles(workspaceId: string): Promise<Record<string, string>> {
  try {
    const answer = await invoke("list_thread_titles", { workspaceId });
    const out: Record<string, string> = {};
    if (answer && typeof answer === "object" && !Array.isArray(answer))
      for (const [k, v] of Object.entries(answer as Record<string, unknown>)) if (typeof v === "string" && v.trim()) out[k] = v;
    return out;
  } catch {
    return {};
  }
}

function withTitles(entries: SessionEntry[], titles: Record<string, string>): SessionEntry[] {
  return entries.map((e) => {
    const title = titles[threadIdOfSession(e)] ?? titles[e.sessionId];
    return title ? { ...e, title } : e;
  });
}

let generation = 0;

// The first page for the list's search and status (a new search starts over).
export async function loadSessions(workspaceId: string, change: Partial<Pick<SessionList, "keyword" | "status">> = {}): Promise<void> {
  const mine = ++generation;
  put(workspaceId, { ...change, loading: true, error: null });
  const { keyword, status } = sessionList(workspaceId);
  try {
    const [answer, titles] = await Promise.all([
      invoke("list_workspace_sessions", { workspaceId, query: { keyword: keyword.trim() || null, status }, limit: PAGE }),
      readTitles(workspaceId),
    ]);
    if (mine !== generation) return;
    const page = readPage(answer);
    put(workspaceId, { entries: withTitles(page.entries, titles), cursor: page.cursor, loading: false });
  } catch (error) {
    if (mine === generation) put(workspaceId, { loading: false, error: errorText(error) });
  }
}

export async function loadMoreSessions(workspaceId: string): Promise<void> {
  const list = sessionList(workspaceId);
  if (!list.cursor || list.loading) return;
  put(workspaceId, { loading: true, error: null });
  try {
    const answer = await invoke("list_workspace_sessions", {
      workspaceId,
      query: { keyword: list.keyword.trim() || null, status: list.status },
      cursor: list.cursor,
      limit: PAGE,
    });
    const page = readPage(answer);
    page.entries = withTitles(page.entries, await readTitles(workspaceId));
    const seen = new Set(list.entries.map((e) => `${e.engine}:${e.sessionId}`));
    put(workspaceId, { entries: [...list.entries, ...page.entries.filter((e) => !seen.has(`${e.engine}:${e.sessionId}`))], cursor: page.cursor, loading: false });
  } catch (error) {
    put(workspaceId, { loading: false, error: errorText(error) });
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

export async function renameSession(workspaceId: string, entry: SessionEntry, title: string): Promise<void> {
  await invoke("set_thread_title", { workspaceId, threadId: threadIdOfSession(entry), title: title.trim() });
  put(workspaceId, { entries: sessionList(workspaceId).entries.map((e) => (e === entry || (e.sessionId === entry.sessionId && e.engine === entry.engine) ? { ...e, title: title.trim() } : e)) });
}

function drop(workspaceId: string, entry: SessionEntry): void {
  put(workspaceId, { entries: sessionList(workspaceId).entries.filter((e) => !(e.sessionId === entry.sessionId && e.engine === entry.engine)) });
}

export async function archiveSession(workspaceId: string, entry: SessionEntry, archive: boolean): Promise<void> {
  const params = { workspaceId, sessionIds: [entry.sessionId] };
  const answer = await (archive ? invoke("archive_workspace_sessions", params) : invoke("unarchive_workspace_sessions", params));
  throwIfRefused(answer, archive ? "The session was not archived." : "The session was not unarchived.");
  drop(workspaceId, entry);
}

// A batch answers per session: a refusal of the one asked for is an error.
function throwIfRefused(answer: { results?: { ok: boolean; error?: string }[] } | null | undefined, fallback: string): void {
  const failed = (answer?.results ?? []).find((r) => r && r.ok === false);
  if (failed) throw new Error(failed.error || fallback);
}

export async function deleteSession(workspaceId: string, entry: SessionEntry): Promise<void> {
  throwIfRefused(await invoke("delete_workspace_sessions", { workspaceId, sessionIds: [entry.sessionId] }), "The session was not deleted.");
  drop(workspaceId, entry);
}

// A copy of the session to continue separately; answers the copy's session id.
export async function forkSession(workspaceId: string, workspacePath: string, entry: SessionEntry): Promise<string | null> {
  let answer: unknown;
  if (entry.engine === "codex") answer = await invoke("fork_thread", { workspaceId, threadId: bareSessionId(entry) });
  else if (entry.engine === "claude") answer = await invoke("fork_claude_session", { workspacePath, sessionId: bareSessionId(entry) });
  else throw new Error(`${entry.engine} sessions cannot be forked here.`);
  const a = (answer ?? {}) as Record<string, unknown>;
  const thread = ((a.result as Record<string, unknown>)?.thread ?? a.thread) as { id?: string } | undefined;
  const id = a.sessionId ?? thread?.id ?? a.threadId;
  return typeof id === "string" ? id : null;
}
