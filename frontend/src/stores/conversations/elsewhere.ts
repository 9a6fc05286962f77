// Sessions of a workspace that another page or window runs. Every page hears
// every turn of the workspace, also while it holds no conversation: the start
// and end of each turn are noted, so the lists of the workspace's sessions
// read again at once, and wait for the catalog to list a session no
// conversation here knows as they wait for one of their own.
import { create } from "zustand";
import { subscribe } from "../../native";
import { useConversations } from "./state";

interface Elsewhere {
  // Bumped by each start or end of a turn elsewhere.
  changes: number;
  // The sessions ("engine:id") the lists wait for, until one lists them.
  awaited: string[];
}

export const useElsewhere = create<{ byWorkspace: Record<string, Elsewhere> }>(() => ({ byWorkspace: {} }));

// A thread's id as the engine names it to its turn's page: a pending id of
// that page's own, learnt to be a session by the thread's start.
const sessionOfThread = new Map<string, string>();
const ENGINE_SESSION = /^(claude|gemini|opencode):(.+)$/;
// Thread ids made by a page before its agent named the session.
const PENDING = /^(claude|gemini|opencode)-pending-/;
// How many sessions a workspace's lists wait for at most.
const AWAITED = 20;

function note(workspaceId: string, session: string | null): void {
  useElsewhere.setState((s) => {
    const now = s.byWorkspace[workspaceId] ?? { changes: 0, awaited: [] };
    const awaited = session && !now.awaited.includes(session) ? [...now.awaited, session].slice(-AWAITED) : now.awaited;
    return { byWorkspace: { ...s.byWorkspace, [workspaceId]: { changes: now.changes + 1, awaited } } };
  });
}

function str(value: unknown): string | null {
  return typeof value === "string" && value.trim() ? value.trim() : null;
}

function threadIdOf(params: Record<string, unknown>): string | null {
  const thread = params.thread as { id?: unknown } | null | undefined;
  return str(params.threadId) ?? str(params.thread_id) ?? str(thread?.id);
}

// Whether a conversation held here runs in the thread.
function heldHere(workspaceId: string, threadId: string): boolean {
  return Object.values(useConversations.getState().byKey).some(
    (c) => c.workspaceId === workspaceId && (c.threadId === threadId || c.view.threadIds.includes(threadId) || `${c.engine}:${c.view.sessionId}` === threadId),
  );
}

// An event of the workspace: a turn's start or end names the session it ran
// in, awaited by the lists.
export function noteTurnEvent(workspaceId: string, message: unknown): void {
  const m = message as { method?: string; params?: Record<string, unknown> } | null;
  const method = m?.method;
  if (method !== "thread/started" && method !== "turn/completed" && method !== "turn/error") return;
  const params = m?.params ?? {};
  const threadId = threadIdOf(params);
  // A conversation's own turns already change the lists it is listed in.
  if (threadId && heldHere(workspaceId, threadId)) return;
  if (method === "thread/started") {
    const engine = str(params.engine);
    const sessionId = str(params.sessionId);
    let session: string | null = null;
    if (engine && engine !== "codex" && sessionId && sessionId !== "pending") session = `${engine}:${sessionId}`;
    else if (threadId && !PENDING.test(threadId) && !ENGINE_SESSION.test(threadId)) session = `codex:${threadId}`;
    if (session && threadId) sessionOfThread.set(threadId, session);
    note(workspaceId, session);
  } else if (method === "turn/completed" || method === "turn/error") {
    if (!threadId) return note(workspaceId, null);
    const known = sessionOfThread.get(threadId);
    if (known) sessionOfThread.delete(threadId);
    const named = ENGINE_SESSION.exec(threadId);
    note(workspaceId, known ?? (named ? threadId : PENDING.test(threadId) ? null : `codex:${threadId}`));
  }
}

// A change to the workspace's sessions the page learnt of otherwise (one
// deleted elsewhere): its lists read again.
export function noteListsChanged(workspaceId: string): void {
  note(workspaceId, null);
}

export function awaitedElsewhere(workspaceId: string): string[] {
  return useElsewhere.getState().byWorkspace[workspaceId]?.awaited ?? [];
}

// The lists have read them (listed, or given up on): no later read waits.
export function doneWaitingFor(workspaceId: string, sessions: readonly string[]): void {
  if (sessions.length === 0) return;
  useElsewhere.setState((s) => {
    const now = s.byWorkspace[workspaceId];
    if (!now) return s;
    return { byWorkspace: { ...s.byWorkspace, [workspaceId]: { ...now, awaited: now.awaited.filter((id) => !sessions.includes(id)) } } };
  });
}

let watching = false;
// Heard from the first list shown on: every page's turns reach every page.
export function watchTurnsElsewhere(): void {
  if (watching) return;
  watching = true;
  subscribe("app-server-event", (event) => {
    if (event && typeof event.workspace_id === "string") noteTurnEvent(event.workspace_id, event.message);
  });
}
