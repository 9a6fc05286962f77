// A turn's end: the listeners of other features, the unread mark and the
// notification, the shared session stored, the title asked for, and the
// next queued message sent.
import { invokePlugin } from "../../native";
import { i18n } from "../../i18n";
import { useSettings } from "../settings";
import { readContextMeter } from "./contextMeter";
import { conversation, patch, sideFor, type Conversation } from "./record";
import { sendNow } from "./sending";
import { storeShared } from "./shared";
import { generateTitle } from "./titles";

type Watcher = (key: string) => boolean;
let isSeen: Watcher = () => typeof document === "undefined" || (!document.hidden && document.hasFocus());

// The view tells the store whether the user sees a conversation.
export function setSeenCheck(check: Watcher): void {
  isSeen = check;
}

// Other features act on a turn's end (the completion mail, the memory
// capture); each gets the conversation and the id of the turn that ended
// ("turn-<n>" when the turn began and ended in one batch of events).
export type TurnEndListener = (c: Conversation, turnId: string) => void;
const turnEndListeners = new Set<TurnEndListener>();
export function onTurnEnd(listener: TurnEndListener): () => void {
  turnEndListeners.add(listener);
  return () => turnEndListeners.delete(listener);
}

export function onTurnEnded(key: string, turnId: string | null): void {
  const c = conversation(key);
  if (!c) return;
  for (const listener of turnEndListeners) {
    try {
      listener(c, turnId ?? `turn-${c.view.turnsEnded}`);
    } catch {
      // A listener's fault must not stop the queue below.
    }
  }
  if (!isSeen(key)) {
    patch(key, () => ({ unread: true }));
    void notifyTurnEnded(c);
  }
  if (c.shared) {
    const storing = storeShared(key);
    const side = sideFor(key);
    if (side) side.storing = storing;
  }
  void readContextMeter(key);
  const wanted = conversation(key)?.titleWanted;
  if (wanted) {
    patch(key, () => ({ titleWanted: null }));
    void generateTitle(key, wanted.threadId, wanted.text);
  }
  const [next, ...rest] = c.queue;
  if (next) {
    patch(key, () => ({ queue: rest }));
    void sendNow(key, next);
  }
}

// The turn-end notification's words, in the page's language; a view may give
// its own (the engine's name as the title).
let notificationText: (c: Conversation) => { title: string; body: string } = (c) => ({
  title: c.view.title ?? i18n.t("errors.conversation"),
  body: i18n.t(c.view.lastTurnFailed ? "errors.turnFailed" : "errors.turnEnded"),
});
export function setNotificationText(text: (c: Conversation) => { title: string; body: string }): void {
  notificationText = text;
}

let sound: (() => void) | null = null;
export function setTurnEndSound(play: (() => void) | null): void {
  sound = play;
}

async function notifyTurnEnded(c: Conversation): Promise<void> {
  const { title, body } = notificationText(c);
  sound?.();
  const settings = useSettings.getState().settings as Record<string, unknown> | null;
  if (settings?.systemNotificationEnabled === false) return;
  try {
    await invokePlugin("plugin:notification|notify", { title, body });
  } catch {
    if (typeof Notification !== "undefined" && Notification.permission === "granted") new Notification(title, { body });
  }
}

export function markRead(key: string): void {
  if (conversation(key)?.unread) patch(key, () => ({ unread: false }));
}
