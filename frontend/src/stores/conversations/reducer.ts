// The stream of app-server events of one thread, folded into what the
// conversation view shows: its items in order, the turn's state, the requests
// waiting for the user, token use. Pure: the same events give the same view.
// Claude, Gemini and OpenCode reach the page in the same vocabulary as Codex,
// with fewer fields; everything is read defensively.
import { Draft, rec, str } from "./draft";
import { ITEM_EVENTS } from "./itemEvents";
import { REQUEST_EVENTS, takeRequest } from "./requests";
import { RUNTIME_EVENTS } from "./runtimeEvents";
import type { Engine, ThreadView } from "./thread";
import { TURN_EVENTS } from "./turnEvents";

export * from "./thread";
export { DECLINED_HERE, echoedRequest, fileChangesOf, GEMINI_NO_FILE_TOOL, GEMINI_NO_SHELL, OPENCODE_REFUSED, statusOf, threadIdOf, turnIdOf } from "./draft";

// Every method the view knows, by family; any other event changes nothing.
const HANDLERS = new Map(Object.entries({ ...TURN_EVENTS, ...ITEM_EVENTS, ...REQUEST_EVENTS, ...RUNTIME_EVENTS }));

function applyOne(draft: Draft, message: unknown): void {
  const m = rec(message);
  const method = str(m.method);
  if (takeRequest(draft, m, method)) return;
  HANDLERS.get(method)?.(draft, m, rec(m.params), method);
}

// Folds a batch of events into the view.
export function applyEvents(view: ThreadView, messages: readonly unknown[], engine: Engine | null = null): ThreadView {
  if (messages.length === 0) return view;
  const draft = new Draft(view, engine);
  for (const message of messages) applyOne(draft, message);
  return draft.finish();
}

// The user's own message, shown before the agent echoes it.
export function withUserMessage(view: ThreadView, id: string, text: string, images: string[] = []): ThreadView {
  return { ...view, items: [...view.items, { kind: "user", id, text, images, pending: true }] };
}

// The request's answer was refused: it stays, with the reason.
export function withRequestError(view: ThreadView, requestId: string | number, error: string | null, answering = false): ThreadView {
  return { ...view, requests: view.requests.map((r) => (String(r.requestId) === String(requestId) ? { ...r, error, answering } : r)) };
}

export function withoutRequest(view: ThreadView, requestId: string | number): ThreadView {
  return { ...view, requests: view.requests.filter((r) => String(r.requestId) !== String(requestId)) };
}
