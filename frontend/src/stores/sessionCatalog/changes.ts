// What the list changes: sessions renamed, archived, deleted, moved into a
// folder (several at once, each refusal with its reason) or forked.
import { engineName, i18n } from "../../i18n";
import { errorText, invoke } from "../../native";
import { codexRefusal } from "../codexAnswers";
import { giveSessionTitle } from "../sessionTitles";
import { workspaceById } from "../workspaces";
import { loadFolderCounts, NO_FOLDER } from "./folders";
import { bareSessionId, noteListChange, put, sessionList, threadIdOfSession, type SessionEntry } from "./list";
import { PageError, pageErrorText } from "../../i18n/pageError";

const sameSession = (a: Pick<SessionEntry, "sessionId" | "engine">, b: Pick<SessionEntry, "sessionId" | "engine">) => a.sessionId === b.sessionId && a.engine === b.engine;

// The workspace a row of a list belongs to: the one the catalog places its
// session in (a list across workspaces holds other workspaces' sessions),
// else the list's own.
export function ownerOf(listWorkspaceId: string, entry: Pick<SessionEntry, "workspaceId">): string {
  return entry.workspaceId?.trim() || listWorkspaceId;
}

// The list's own workspace, and the registered owners of the rows it changed.
function touched(listWorkspaceId: string, entries: SessionEntry[]): string[] {
  const owners = entries.map((e) => ownerOf(listWorkspaceId, e)).filter((id) => workspaceById(id));
  return [...new Set([listWorkspaceId, ...owners])];
}

export async function renameSession(workspaceId: string, entry: SessionEntry, title: string): Promise<void> {
  // Titles are kept by thread id; the owner's name for the request keeps a
  // remote daemon's view of it right too.
  const owner = ownerOf(workspaceId, entry);
  await invoke("set_thread_title", { workspaceId: workspaceById(owner) ? owner : workspaceId, threadId: threadIdOfSession(entry), title: title.trim() });
  noteListChange();
  for (const id of touched(workspaceId, [entry])) {
    giveSessionTitle(id, threadIdOfSession(entry), title.trim());
    put(id, { entries: sessionList(id).entries.map((e) => (sameSession(e, entry) ? { ...e, title: title.trim() } : e)) });
  }
}

// Gone from the list shown and from the owners' own lists.
function drop(workspaceId: string, gone: SessionEntry[]): void {
  noteListChange();
  for (const id of touched(workspaceId, gone)) {
    const list = sessionList(id);
    put(id, { entries: list.entries.filter((e) => !gone.some((g) => sameSession(e, g))), revision: list.revision + 1 });
  }
}
// What a change of several sessions did: the catalog answers per session, and
// the sessions it refused stay as they were, with its reasons.
export interface BatchOutcome {
  changed: SessionEntry[];
  refused: { entry: SessionEntry; error: string }[];
}

type BatchResult = { sessionId?: string; ok?: boolean; error?: string; code?: string };
type BatchAnswer = { results?: (BatchResult | null)[] } | null | undefined;

// Codex could not bring the thread back from its own archive, so the session
// stays archived; the catalog's text ends with Codex's reason.
const CODEX_STILL_ARCHIVED = "CODEX_STILL_ARCHIVED";
const CODEX_STILL_ARCHIVED_TEXT = "Codex still keeps this session archived: ";

function refusalText(result: BatchResult, fallback: string): string {
  if (result.code === CODEX_STILL_ARCHIVED) {
    const error = result.error ?? "";
    const reason = error.startsWith(CODEX_STILL_ARCHIVED_TEXT) ? error.slice(CODEX_STILL_ARCHIVED_TEXT.length) : error;
    return pageErrorText(() => i18n.t("errors.codexStillArchived", { reason }));
  }
  return result.error || fallback;
}

export function readOutcome(entries: SessionEntry[], answer: BatchAnswer, fallback: string): BatchOutcome {
  const results = answer?.results ?? [];
  const out: BatchOutcome = { changed: [], refused: [] };
  entries.forEach((entry, at) => {
    // By id; by place when the catalog wrote the id otherwise (and the
    // result there is no other session's).
    const placed = results[at];
    const result = results.find((r) => r?.sessionId === entry.sessionId) ?? (placed && !entries.some((e) => e.sessionId === placed.sessionId) ? placed : undefined);
    if (result && result.ok === false) out.refused.push({ entry, error: refusalText(result, fallback) });
    else out.changed.push(entry);
  });
  return out;
}

// One session changed by a batch command: its refusal is an error.
function single(outcome: BatchOutcome): void {
  const refused = outcome.refused[0];
  if (refused) throw new Error(refused.error);
}

// A change of sessions of several workspaces: each owner's sessions are
// changed in that workspace, one request each. A session of a folder that is
// no registered workspace here is refused, and an owner whose request fails as
// a whole refuses its own sessions only.
async function perOwner(
  workspaceId: string,
  entries: SessionEntry[],
  fallback: string,
  change: (owner: string, ids: string[]) => Promise<BatchAnswer>,
): Promise<BatchOutcome> {
  const out: BatchOutcome = { changed: [], refused: [] };
  const groups = new Map<string, SessionEntry[]>();
  for (const entry of entries) {
    const owner = ownerOf(workspaceId, entry);
    if (owner !== workspaceId && !workspaceById(owner)) {
      out.refused.push({ entry, error: pageErrorText(() => i18n.t("errors.sessionWorkspaceUnregistered", { name: entry.workspaceLabel || owner })) });
      continue;
    }
    groups.set(owner, [...(groups.get(owner) ?? []), entry]);
  }
  // A single request's failure is the caller's to show, as it always was.
  if (groups.size === 1 && out.refused.length === 0) {
    const [[owner, group]] = [...groups] as [[string, SessionEntry[]]];
    return readOutcome(group, await change(owner, group.map((e) => e.sessionId)), fallback);
  }
  for (const [owner, group] of groups) {
    try {
      const one = readOutcome(group, await change(owner, group.map((e) => e.sessionId)), fallback);
      out.changed.push(...one.changed);
      out.refused.push(...one.refused);
    } catch (error) {
      out.refused.push(...group.map((entry) => ({ entry, error: errorText(error) })));
    }
  }
  return out;
}

export async function archiveSessions(workspaceId: string, entries: SessionEntry[], archive: boolean): Promise<BatchOutcome> {
  const outcome = await perOwner(workspaceId, entries, pageErrorText(() => i18n.t(archive ? "errors.notArchived" : "errors.notUnarchived")), (owner, sessionIds) =>
    archive ? invoke("archive_workspace_sessions", { workspaceId: owner, sessionIds }) : invoke("unarchive_workspace_sessions", { workspaceId: owner, sessionIds }),
  );
  drop(workspaceId, outcome.changed);
  void loadFolderCounts(workspaceId);
  return outcome;
}

export async function archiveSession(workspaceId: string, entry: SessionEntry, archive: boolean): Promise<void> {
  single(await archiveSessions(workspaceId, [entry], archive));
}

export async function deleteSessions(workspaceId: string, entries: SessionEntry[]): Promise<BatchOutcome> {
  const outcome = await perOwner(workspaceId, entries, pageErrorText(() => i18n.t("errors.notDeleted")), (owner, sessionIds) =>
    invoke("delete_workspace_sessions", { workspaceId: owner, sessionIds }),
  );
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
  const outcome = readOutcome(entries, answer, pageErrorText(() => i18n.t("errors.notMoved")));
  placeMoved(workspaceId, outcome.changed, folderId === NO_FOLDER ? null : folderId);
  await loadFolderCounts(workspaceId);
  return outcome;
}

// A copy of the session to continue separately; answers the copy's session id.
export async function forkSession(workspaceId: string, workspacePath: string, entry: SessionEntry): Promise<string | null> {
  let answer: unknown;
  if (entry.engine === "codex") answer = await invoke("fork_thread", { workspaceId, threadId: bareSessionId(entry) });
  else if (entry.engine === "claude") answer = await invoke("fork_claude_session", { workspacePath, sessionId: bareSessionId(entry) });
  else throw new PageError(() => i18n.t("errors.noFork", { engine: engineName(entry.engine) }));
  const a = (answer ?? {}) as Record<string, unknown>;
  const refused = entry.engine === "codex" ? codexRefusal(a) : null;
  if (refused) throw new PageError(() => i18n.t("errors.forkRefused", { reason: refused }));
  const thread = ((a.result as Record<string, unknown>)?.thread ?? a.thread) as { id?: string } | undefined;
  const id = a.sessionId ?? thread?.id ?? a.threadId;
  return typeof id === "string" ? id : null;
}
