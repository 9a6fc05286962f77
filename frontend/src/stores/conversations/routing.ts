// Events and their routing: each event of a workspace reaches the
// conversations it belongs to by their thread ids, their session or their
// turn, waits in their side records, and a burst is folded once per frame.
import { create } from "zustand";
import { subscribe } from "../../native";
import { installChoiceFollowing } from "./choiceFollow";
import { installChoiceKeeping } from "./choices";
import { conversation, sideFor, sideOf, sidesWithEvents, type Conversation } from "./record";
import { applyEvents, threadIdOf, turnIdOf } from "./reducer";
import { useConversations } from "./state";
import { onTurnEnded } from "./turnEnd";

let flushScheduled = false;

// A workspace's conversations, listed once for as long as the store holds
// the same ones: a stream routes thousands of events between two renders.
// Kept beside the store's map it was made from, so it goes with that map.
const listed = new WeakMap<object, { workspaceId: string; all: Conversation[] }>();
function conversationsOf(workspaceId: string): Conversation[] {
  const byKey = useConversations.getState().byKey;
  const known = listed.get(byKey);
  if (known && known.workspaceId === workspaceId) return known.all;
  const all = Object.values(byKey).filter((c) => c.workspaceId === workspaceId);
  listed.set(byKey, { workspaceId, all });
  return all;
}

function keyFor(workspaceId: string, message: unknown): string[] {
  const all = conversationsOf(workspaceId);
  const thread = threadIdOf(message);
  const params = (message as { params?: Record<string, unknown> })?.params ?? {};
  const session = typeof params.sessionId === "string" && params.sessionId !== "pending" ? params.sessionId : null;
  const turn = turnIdOf(message);
  if (thread) {
    // Every conversation that knows the thread: by its view, or by an id
    // learnt from an event not folded yet (a session's start and the first
    // event under its new id can come in one burst). One that learnt it
    // never keeps the thread's events from another that shows it.
    const byThread = all.filter(
      (c) => sideOf(c.key)?.learnt.has(thread) || c.view.threadIds.includes(thread) || (c.view.sessionId && thread === `${c.engine}:${c.view.sessionId}`),
    );
    if (byThread.length > 0) return byThread.map((c) => c.key);
  }
  if (session) {
    const bySession = all.filter((c) => c.view.sessionId === session);
    if (bySession.length > 0) return bySession.map((c) => c.key);
  }
  if (turn) {
    const byTurn = all.filter((c) => c.view.turnId === turn);
    if (byTurn.length > 0) return byTurn.map((c) => c.key);
  }
  // Account-wide and runtime-wide news (rate limits, the app-server's start,
  // end and standard error) goes to the workspace's Codex threads.
  if (!thread && WORKSPACE_WIDE.has((message as { method?: string })?.method ?? "")) return all.filter((c) => c.engine === "codex").map((c) => c.key);
  if ((message as { method?: string })?.method === "runtime/ended") return all.filter((c) => c.engine === "codex").map((c) => c.key);
  return [];
}

const WORKSPACE_WIDE = new Set(["account/rateLimits/updated", "codex/connected", "codex/stderr"]);

// Threads the program runs for itself (titles, commit messages): never shown.
export const useHiddenThreads = create<{ ids: Record<string, true> }>(() => ({ ids: {} }));
function hideThread(message: unknown): boolean {
  const m = message as { method?: string; params?: Record<string, unknown> };
  if (m?.method !== "codex/backgroundThread") return false;
  const id = m.params?.threadId;
  if (typeof id === "string" && id && m.params?.action === "hide") useHiddenThreads.setState((s) => ({ ids: { ...s.ids, [id]: true } }));
  return true;
}

export function routeEvent(workspaceId: string, message: unknown): void {
  if (hideThread(message)) return;
  const thread = threadIdOf(message);
  if (thread && useHiddenThreads.getState().ids[thread]) return;
  const keys = keyFor(workspaceId, message);
  const params = (message as { params?: Record<string, unknown> })?.params ?? {};
  if ((message as { method?: string })?.method === "thread/started" && typeof params.sessionId === "string" && params.sessionId !== "pending") {
    for (const key of keys) {
      const engine = conversation(key)?.engine;
      if (engine) sideFor(key)?.learnt.add(`${engine}:${params.sessionId}`);
    }
  }
  for (const key of keys) sideFor(key)?.queued.push(message);
  if (keys.length > 0 && !flushScheduled) {
    flushScheduled = true;
    if (typeof requestAnimationFrame === "function" && typeof document !== "undefined" && !document.hidden) requestAnimationFrame(flushEvents);
    else setTimeout(flushEvents, 0);
  }
}

export function flushEvents(): void {
  flushScheduled = false;
  const batches = sidesWithEvents().map(([key, side]) => [key, side.queued.splice(0)] as const);
  if (batches.length === 0) return;
  const ended: [key: string, turnId: string | null][] = [];
  useConversations.setState((s) => {
    const byKey = { ...s.byKey };
    for (const [key, messages] of batches) {
      const c = byKey[key];
      if (!c) continue;
      const view = applyEvents(c.view, messages, c.engine);
      let threadId = c.threadId;
      if (c.engine !== "codex" && view.sessionId) threadId = `${c.engine}:${view.sessionId}`;
      const turnEnded = view.turnsEnded > c.view.turnsEnded;
      if (turnEnded) ended.push([key, c.view.turnId]);
      byKey[key] = { ...c, view, threadId, answeredBy: turnEnded ? [...c.answeredBy, c.engine] : c.answeredBy };
    }
    return { byKey };
  });
  for (const [key, turnId] of ended) onTurnEnded(key, turnId);
}

let routing: (() => void) | null = null;
export function installRouting(): void {
  installChoiceKeeping();
  if (routing) return;
  installChoiceFollowing();
  routing = subscribe("app-server-event", (event) => routeEvent(event.workspace_id, event.message));
}
