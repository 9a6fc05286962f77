// The event hub: subscribes to each native event once, on first use, and
// hands it to every subscriber. An "app-server-event-batch" is unpacked into
// its "app-server-event"s in order, so a store reads one vocabulary whether
// the native side batched or not.
import { bridge } from "./bridge";
import type { EventMap, EventName } from "./commands.generated";

type Handler<E extends EventName> = (payload: EventMap[E]) => void;
type AnyHandler = (payload: unknown) => void;

const BATCH = "app-server-event-batch";
const SINGLE = "app-server-event";

const handlers = new Map<string, Set<AnyHandler>>();
const attached = new Map<string, () => void>();
let errorSink: (error: unknown, event: string) => void = (error) => console.error(error);

export function onHandlerError(sink: (error: unknown, event: string) => void): void {
  errorSink = sink;
}

function deliver(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set) return;
  for (const handler of Array.from(set)) {
    try {
      handler(payload);
    } catch (error) {
      errorSink(error, event);
    }
  }
}

// What the native side sent under `event`, delivered to the hub.
export function dispatchNative(event: string, payload: unknown): void {
  if (event === BATCH) {
    if (Array.isArray(payload)) for (const item of payload) deliver(SINGLE, item);
    deliver(BATCH, payload);
    return;
  }
  deliver(event, payload);
}

function attach(event: string): void {
  const ipc = bridge();
  if (!ipc) return;
  const names = event === SINGLE ? [SINGLE, BATCH] : [event];
  for (const name of names) {
    if (attached.has(name)) continue;
    attached.set(name, ipc.listen(name, (payload) => dispatchNative(name, payload)));
  }
}

// One event bound to its name, for a store to offer its feature's feed:
// `export const onNoteChanged = listenTo("note-changed")`.
export function listenTo<E extends EventName>(event: E): (handler: Handler<E>) => () => void {
  return (handler) => subscribe(event, handler);
}

export function subscribe<E extends EventName>(event: E, handler: Handler<E>): () => void {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  set.add(handler as AnyHandler);
  attach(event);
  return () => {
    set.delete(handler as AnyHandler);
  };
}

// Drops every native listener (tests; a bridge swapped under the page).
export function resetHub(): void {
  for (const stop of attached.values()) stop();
  attached.clear();
  handlers.clear();
}
