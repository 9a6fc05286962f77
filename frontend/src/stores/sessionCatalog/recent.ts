// The catalog as the rest of the workbench reads it: Home's recent sessions
// (read again until the ones answered here are listed), a session opened in
// its tab, and the tabs retitled with it.
import { useEffect } from "react";
import { invoke } from "../../native";
import { conversation, dropConversation } from "../conversations/record";
import { conversationsOfSession, sessionOfConversation, useConversations } from "../conversations/state";
import { awaitedElsewhere, doneWaitingFor, useElsewhere, watchTurnsElsewhere } from "../conversations/elsewhere";
import { activateTab, openTab, renameTab, tabsOf, useUi, type TabRef } from "../ui";
import { bareSessionId, readPage, readTitles, withTitles, type SessionEntry } from "./list";

// What changes a workspace's list of sessions as the page sees it: a
// conversation that gets its session, or whose turn ends (a new title, a new
// session after a rewind), here or in another page. Lists shown elsewhere
// read again when it changes.
export function useSessionsChange(workspaceId: string): string {
  const here = useConversations((s) =>
    Object.values(s.byKey)
      .filter((c) => c.workspaceId === workspaceId)
      .map((c) => `${sessionOfConversation(c)?.sessionId ?? ""}/${c.view.turnsEnded}`)
      .sort()
      .join(" "),
  );
  useEffect(watchTurnsElsewhere, []);
  const elsewhere = useElsewhere((s) => s.byWorkspace[workspaceId]?.changes ?? 0);
  return `${here} +${elsewhere}`;
}

// The most recent sessions of a workspace that are not archived, titled as
// the Sessions list titles them (a title the user gave before the catalog's
// first message). The catalog's rows the page shows no row for (a sub-agent's
// session, an archived one) take no place: pages are read until `limit`
// rows are found or the catalog has no more. `more` says whether it has.
export async function readRecentSessionPage(workspaceId: string, limit: number): Promise<{ entries: SessionEntry[]; more: boolean }> {
  const titles = readTitles(workspaceId);
  const entries: SessionEntry[] = [];
  const seen = new Set<string>();
  let cursor: string | null = null;
  for (let pages = 0; pages < RECENT_PAGES; pages++) {
    const page = readPage(await invoke("list_workspace_sessions", { workspaceId, limit: limit + 1, cursor }));
    // Archived sessions (a rewind's old one among them) are no recent work.
    for (const e of page.entries)
      if (e.archivedAt === null && !seen.has(`${e.engine}:${e.sessionId}`)) {
        seen.add(`${e.engine}:${e.sessionId}`);
        entries.push(e);
      }
    cursor = page.cursor;
    if (entries.length > limit || !cursor) break;
  }
  return { entries: withTitles(workspaceId, entries, await titles).slice(0, limit), more: entries.length > limit || cursor !== null };
}

// How many of the catalog's pages a short list reads at most.
const RECENT_PAGES = 4;

export async function readRecentSessions(workspaceId: string, limit: number): Promise<SessionEntry[]> {
  return (await readRecentSessionPage(workspaceId, limit)).entries;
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

// The same for a session another page runs, whose turn this page heard of:
// once read for it (listed, or not after the last wait), no later read waits.
export async function readRecentSessionsSettled(workspaceId: string, limit: number, live: () => boolean): Promise<{ entries: SessionEntry[]; more: boolean }> {
  const elsewhere = awaitedElsewhere(workspaceId);
  let read = await readRecentSessionPage(workspaceId, limit);
  for (const delay of SETTLE_DELAYS_MS) {
    const listed = new Set(read.entries.map((e) => `${e.engine}:${bareSessionId(e)}`));
    if (!live() || [...answeredHere(workspaceId), ...elsewhere].every((id) => listed.has(id))) break;
    await new Promise((resolve) => setTimeout(resolve, delay));
    if (!live()) break;
    read = await readRecentSessionPage(workspaceId, limit);
  }
  if (live()) doneWaitingFor(workspaceId, elsewhere);
  return read;
}

// One tab per session, whether the catalog, Home or a fork named it.
export function sessionTabId(entry: Pick<SessionEntry, "sessionId" | "engine">): string {
  const bare = entry.sessionId.startsWith(`${entry.engine}:`) ? entry.sessionId.slice(entry.engine.length + 1) : entry.sessionId;
  return `session:${entry.engine}:${bare}`;
}

// A tab reopened from the kept tabs whose conversation is not made yet (a
// tab not shown since the page loaded) is its session's: the one it was kept
// with.
export function keptTabOfSession(workspaceId: string, entry: Pick<SessionEntry, "sessionId" | "engine">): TabRef | undefined {
  return tabsOf(workspaceId).extra.find(
    (t) =>
      t.kind === "conversation" &&
      !conversation(t.id) &&
      t.params?.engine === entry.engine &&
      typeof t.params?.sessionId === "string" &&
      bareSessionId({ engine: entry.engine, sessionId: t.params.sessionId }) === bareSessionId(entry),
  );
}

export function openSession(workspaceId: string, entry: Pick<SessionEntry, "sessionId" | "engine" | "title">): void {
  // A session already open in a tab (the one it was started in) is shown there.
  const known = conversationsOfSession(workspaceId, entry.engine, entry.sessionId);
  const open = tabsOf(workspaceId).extra.find((t) => known.includes(t.id)) ?? keptTabOfSession(workspaceId, entry);
  if (open) return activateTab(workspaceId, open.id);
  // A conversation whose tab was closed is still held and still follows its
  // session's turns. While a turn of it runs (or a message waits to go) the
  // tab opens on it again, so that turn goes on showing live; one at rest is
  // let go and the session is read again, as any tab reads it, since its
  // transcript may hold more by now (the session went on elsewhere).
  const inTabs = new Set(Object.values(useUi.getState().tabs).flatMap((t) => t.extra.map((tab) => tab.id)));
  // One still reading its session (made for this open) is kept as it is.
  let held: string | undefined;
  for (const key of known) {
    const c = conversation(key);
    if (inTabs.has(key) || !c || c.loading) continue;
    if (!held && (c.view.status !== "idle" || c.sending || c.queue.length > 0)) held = key;
    else dropConversation(key);
  }
  openTab(workspaceId, {
    id: held ?? sessionTabId(entry),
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
