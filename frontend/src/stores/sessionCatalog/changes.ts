// What the list changes: sessions renamed, archived, deleted, moved into a
// folder (several at once, each refusal with its reason) or forked.
import { engineName, i18n } from "../../i18n";
import { invoke } from "../../native";
import { giveSessionTitle } from "../sessionTitles";
import { loadFolderCounts, NO_FOLDER } from "./folders";
import { bareSessionId, noteListChange, put, sessionList, threadIdOfSession, type SessionEntry } from "./list";

const sameSession = (a: Pick<SessionEntry, "sessionId" | "engine">, b: Pick<SessionEntry, "sessionId" | "engine">) => a.sessionId === b.sessionId && a.engine === b.engine;

export async function renameSession(workspaceId: string, entry: SessionEntry, title: string): Promise<void> {
  await invoke("set_thread_title", { workspaceId, threadId: threadIdOfSession(entry), title: title.trim() });
  noteListChange();
  giveSessionTitle(workspaceId, threadIdOfSession(entry), title.trim());
  put(workspaceId, { entries: sessionList(workspaceId).entries.map((e) => (sameSession(e, entry) ? { ...e, title: title.trim() } : e)) });
}

function drop(workspaceId: string, gone: SessionEntry[]): void {
  noteListChange();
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
export function placeMoved(workspaceId: string, moved: SessionEntry[], folderId: string | null): void {
  const list = sessionList(workspaceId);
  const stays = list.folderId === null || list.folderId === (folderId ?? NO_FOLDER);
  const isMoved = (e: SessionEntry) => moved.some((m) => sameSession(e, m));
  noteListChange();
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
  else throw new Error(i18n.t("errors.noFork", { engine: engineName(entry.engine) }));
  const a = (answer ?? {}) as Record<string, unknown>;
  const thread = ((a.result as Record<string, unknown>)?.thread ?? a.thread) as { id?: string } | undefined;
  const id = a.sessionId ?? thread?.id ?? a.threadId;
  return typeof id === "string" ? id : null;
}
