// A session's changes that reach past the catalog to the tabs it is open in:
// opened (its conversation made at the click), forked into a tab of its own,
// renamed or deleted with its tabs; and the shared sessions' tabs.
import { startSharedSession } from "../conversations/shared";
import { inheritChoice } from "../conversations/choices";
import { ensureConversation } from "../conversations/lifecycle";
import { ENGINES, type Engine } from "../conversations/reducer";
import { conversationsOfSession } from "../conversations/state";
import { setConversationTitle } from "../conversations/titles";
import { closeTab, openTab, selectWorkspace, useUi } from "../ui";
import { workspaceById } from "../workspaces";
import { deleteSession, deleteSessions, forkSession, ownerOf, renameSession, type BatchOutcome } from "./changes";
import { loadFolderCounts, loadFolders } from "./folders";
import { loadSessions, type SessionEntry } from "./list";
import { keptTabOfSession, openSession, retitleTabs, sessionTabId } from "./recent";
import { deleteSharedSession, loadSharedSessions } from "./shared";

// The list read again, with its folders and their counts where it has them.
export function reloadSessions(workspaceId: string, withFolders: boolean): void {
  void loadSessions(workspaceId);
  if (withFolders) {
    void loadFolders(workspaceId);
    void loadFolderCounts(workspaceId);
  }
}

// A stored session starts to load at the click, not after its tab's first
// render: its conversation is made here as the tab would make it.
export function openStoredSession(workspaceId: string, workspacePath: string | null, entry: SessionEntry): void {
  const engine = (ENGINES as readonly string[]).includes(entry.engine) ? (entry.engine as Engine) : null;
  // A kept tab of it not shown yet makes its conversation when it is.
  const held = conversationsOfSession(workspaceId, entry.engine, entry.sessionId).length > 0 || !!keptTabOfSession(workspaceId, entry);
  if (workspacePath !== null && engine && !held)
    ensureConversation(sessionTabId(entry), { workspaceId, workspacePath, engine, sessionId: entry.sessionId });
  openSession(workspaceId, entry);
}

// The list's workspace and the session's own: its tabs are in either (it
// opens in its own; one opened before that may be in the list's).
function tabWorkspaces(listWorkspaceId: string, entry: SessionEntry): string[] {
  return [...new Set([listWorkspaceId, ownerOf(listWorkspaceId, entry)])];
}

// A session opens in the workspace it ran in, as if chosen there: that
// workspace is selected (its address, header, panels and access mode) and
// its next turn runs in that folder. A session of a folder that is no
// registered workspace opens nowhere: "unregistered", and nothing changes.
export function openCatalogSession(listWorkspaceId: string, entry: SessionEntry): "opened" | "unregistered" {
  const owner = ownerOf(listWorkspaceId, entry);
  const ws = workspaceById(owner);
  if (!ws) return "unregistered";
  if (useUi.getState().activeWorkspaceId !== owner) selectWorkspace(owner);
  openStoredSession(owner, ws.path, entry);
  return "opened";
}

// The fork opens in its tab under `title`, the name it keeps in the list and
// on Home too.
export async function forkIntoTab(workspaceId: string, workspacePath: string, entry: SessionEntry, title: string): Promise<void> {
  const id = await forkSession(workspaceId, workspacePath, entry);
  if (id) {
    if ((ENGINES as readonly string[]).includes(entry.engine)) inheritChoice(workspaceId, entry.engine as Engine, entry.sessionId, id);
    await renameSession(workspaceId, { sessionId: id, engine: entry.engine, title, updatedAt: 0, archivedAt: null, folderId: null }, title).catch(() => {});
    openSession(workspaceId, { sessionId: id, engine: entry.engine, title });
  }
  void loadSessions(workspaceId);
}

// The open tab and its conversation carry the new title, so the
// conversation's own title does not bring the old one back.
export async function renameSessionAndTabs(workspaceId: string, entry: SessionEntry, title: string): Promise<void> {
  await renameSession(workspaceId, entry, title);
  for (const id of tabWorkspaces(workspaceId, entry)) {
    const keys = [...new Set([sessionTabId(entry), ...conversationsOfSession(id, entry.engine, entry.sessionId)])];
    retitleTabs(id, keys, title.trim());
    for (const key of keys) setConversationTitle(key, title.trim());
  }
}

// A deleted session's tabs close: the one opened from a list and any
// conversation that runs in it (one started with New conversation included).
function closeSessionTabs(workspaceId: string, entry: SessionEntry): void {
  for (const id of tabWorkspaces(workspaceId, entry))
    for (const key of new Set([sessionTabId(entry), ...conversationsOfSession(id, entry.engine, entry.sessionId)])) closeTab(id, key);
}

export async function deleteSessionAndTab(workspaceId: string, entry: SessionEntry): Promise<void> {
  await deleteSession(workspaceId, entry);
  closeSessionTabs(workspaceId, entry);
}

export async function deleteSessionsAndTabs(workspaceId: string, entries: SessionEntry[]): Promise<BatchOutcome> {
  const outcome = await deleteSessions(workspaceId, entries);
  for (const entry of outcome.changed) closeSessionTabs(workspaceId, entry);
  return outcome;
}

export function openSharedTab(workspaceId: string, threadId: string, title: string, engine: string): void {
  openTab(workspaceId, { id: `shared:${threadId}`, kind: "conversation", title, params: { sharedThreadId: threadId, engine } });
}

// A new shared session, started with Claude, opens in its tab.
export async function startSharedTab(workspaceId: string, title: string): Promise<void> {
  const threadId = await startSharedSession(workspaceId, "claude");
  openSharedTab(workspaceId, threadId, title, "claude");
  void loadSharedSessions(workspaceId);
}

export async function deleteSharedSessionAndTab(workspaceId: string, threadId: string): Promise<void> {
  await deleteSharedSession(workspaceId, threadId);
  closeTab(workspaceId, `shared:${threadId}`);
}
