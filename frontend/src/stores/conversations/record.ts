// One open conversation's record and the few helpers every part of the store
// uses to read and change it. What a conversation holds lives here, in its
// record or in its side record, so closing it drops all of it at once.
import type { Engine, ThreadView } from "./reducer";
import { useConversations } from "./state";

export interface ComposerChoice {
  model: string | null;
  // The engine the model was chosen or typed for; another engine is never
  // sent it unless its own list names it.
  modelEngine?: Engine | null;
  accessMode: string;
  effort: string | null;
  collaboration: string;
}

export interface QueuedMessage {
  text: string;
  images: string[];
}

export interface ContextMeter {
  used: number;
  window: number;
  model: string;
}

export interface Conversation {
  key: string;
  workspaceId: string;
  workspacePath: string;
  engine: Engine;
  // The thread the next message continues; null before the first.
  threadId: string | null;
  view: ThreadView;
  queue: QueuedMessage[];
  sending: boolean;
  loading: boolean;
  error: string | null;
  unread: boolean;
  // Which engine answered each turn, in order (a shared session switches).
  answeredBy: Engine[];
  choice: ComposerChoice;
  // The "shared:" thread of a shared session, shown as it was stored.
  shared: string | null;
  // How full Claude's context was after its last reply.
  contextMeter?: ContextMeter | null;
  // A new Codex thread's title, asked for once its first turn has ended.
  titleWanted?: { threadId: string; text: string } | null;
  // What Claude's process was last warmed for (workspace, session and
  // choices), and whether to warm it once the history is in.
  prewarmedFor?: string | null;
  prewarmAfterLoad?: boolean;
  // The native thread a shared session's engine answered in last.
  sharedBinding?: { engine: Engine; nativeThreadId: string } | null;
  // How many waiting messages went back to the message box when the turn
  // before them did not start (said beside the error until the next send),
  // and the images they carried, for the composer to take.
  backInBox?: number;
  imagesBack?: string[];
  // Its session was deleted in another page or window: nothing more is sent.
  gone?: boolean;
}

// What cannot be in the store's record: the events routed to the
// conversation and the thread ids they taught, both written once per event
// between two frames (a store update each would render each), and the shared
// session's store in flight (a promise, not state). Made with the first use
// and dropped whenever the store no longer holds the conversation.
interface SideRecord {
  queued: unknown[];
  learnt: Set<string>;
  storing: Promise<void> | null;
}

const sides = new Map<string, SideRecord>();
useConversations.subscribe((now) => {
  for (const key of sides.keys()) if (!(key in now.byKey)) sides.delete(key);
});

export const sideOf = (key: string): SideRecord | undefined => sides.get(key);

// The side record to write in, made for an open conversation; none for a
// key the store does not hold.
export function sideFor(key: string): SideRecord | undefined {
  let side = sides.get(key);
  if (!side && conversation(key)) sides.set(key, (side = { queued: [], learnt: new Set(), storing: null }));
  return side;
}

// The side records with events waiting, for the next fold.
export function sidesWithEvents(): [key: string, side: SideRecord][] {
  return [...sides].filter(([, side]) => side.queued.length > 0);
}

// For tests: the conversations that still have a side record.
export const sideRecordKeys = (): string[] => [...sides.keys()];

export function addConversation(created: Conversation): void {
  useConversations.setState((s) => ({ byKey: { ...s.byKey, [created.key]: created } }));
}

export function dropConversation(key: string): void {
  useConversations.setState((s) => {
    const rest = { ...s.byKey };
    delete rest[key];
    return { byKey: rest };
  });
}

export function conversation(key: string): Conversation | undefined {
  return useConversations.getState().byKey[key];
}

export function patch(key: string, change: (c: Conversation) => Partial<Conversation>): void {
  useConversations.setState((s) => {
    const c = s.byKey[key];
    if (!c) return s;
    return { byKey: { ...s.byKey, [key]: { ...c, ...change(c) } } };
  });
}

let seq = 0;
export const localId = (prefix: string) => `${prefix}-${Date.now().toString(36)}-${(++seq).toString(36)}`;

export function asObject(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
