// The catalog as the rest of the workbench reads it: Home's recent sessions
// (read again until the ones answered here are listed), a session opened in
// its tab, and the tabs retitled with it.
import { invoke } from "../../native";
import { conversationsOfSession, sessionOfConversation, useConversations } from "../conversations/state";
import { activateTab, openTab, renameTab, tabsOf } from "../ui";
import { bareSessionId, readPage, readTitles, withTitles, type SessionEntry } from "./list";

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
