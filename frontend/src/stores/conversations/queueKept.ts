// What waits in a conversation's queue is sent by the page at the running
// turn's end. When no turn's end will send it (the turn before it did not
// start) or the page goes (a reload, its window closed), the waiting
// messages go back to the conversation's message box, before what is typed
// there: the page keeps their texts beside its tabs while they wait, and a
// page that starts again puts them in the box.
import { KEPT_UNSENT_IN_ALL, KEPT_UNSENT_PER_MESSAGE, setUnsent, unsentOf, useUnsent } from "../keptUnsent";
import { KEPT_QUEUED, readOwnKept, writeKept } from "../pageKept";
import { isOpenTab } from "../ui";
import type { QueuedMessage } from "./record";
import { useConversations } from "./state";

type Queued = Record<string, Record<string, string[]>>;

export function putBackInBox(workspaceId: string, key: string, texts: readonly string[]): void {
  const typed = unsentOf(useUnsent.getState().byWorkspace, workspaceId, key);
  setUnsent(workspaceId, key, [...texts, ...(typed.trim() ? [typed] : [])].join("\n\n"));
}

export const textsOf = (queue: readonly QueuedMessage[]) => queue.map((q) => q.text);

// The waiting texts to keep, within the bounds of unsent text.
export function keptQueued(byKey: Record<string, { workspaceId: string; queue?: readonly QueuedMessage[] }>): Queued {
  const out: Queued = {};
  let left = KEPT_UNSENT_IN_ALL;
  for (const [key, c] of Object.entries(byKey)) {
    const texts = textsOf(c.queue ?? []).filter((text) => text.length <= KEPT_UNSENT_PER_MESSAGE);
    const size = texts.reduce((n, text) => n + text.length, 0);
    if (texts.length === 0 || size > left) continue;
    left -= size;
    (out[c.workspaceId] ??= {})[key] = texts;
  }
  return out;
}

// This page's own kept queue (another page's goes out with that page), for
// the tabs it reopened.
export function restoreQueued(): void {
  const kept = readOwnKept("layout", KEPT_QUEUED);
  if (!kept || typeof kept !== "object" || Array.isArray(kept)) return;
  for (const [workspaceId, byKey] of Object.entries(kept as Record<string, unknown>)) {
    if (!byKey || typeof byKey !== "object" || Array.isArray(byKey)) continue;
    for (const [key, texts] of Object.entries(byKey as Record<string, unknown>)) {
      const strings = Array.isArray(texts) ? texts.filter((t): t is string => typeof t === "string" && !!t.trim()) : [];
      if (strings.length > 0 && isOpenTab(workspaceId, key)) putBackInBox(workspaceId, key, strings);
    }
  }
}

// Keeps the waiting texts as they change; what was restored is dropped at once.
export function keepQueued(): () => void {
  let last: string | null = null;
  const keep = () => {
    const now = keptQueued(useConversations.getState().byKey);
    const text = JSON.stringify(now);
    if (text === last) return;
    last = text;
    writeKept("layout", KEPT_QUEUED, now);
  };
  if (readOwnKept("layout", KEPT_QUEUED) !== null) keep();
  else last = JSON.stringify(keptQueued(useConversations.getState().byKey));
  return useConversations.subscribe(keep);
}
