// Shared sessions: one conversation that Claude and Codex take turns in. Its
// store keeps the messages in order, each answer with the engine that gave
// it, so an engine that joins later is told the turns it missed.
import { errorText, invoke } from "../../native";
import { engineName, i18n } from "../../i18n";
import { collaborationOf, sentModel } from "./choices";
import { asObject, conversation, patch, sideOf, type Conversation, type QueuedMessage } from "./record";
import type { Engine, ThreadItem } from "./reducer";
import { PageError } from "../../i18n/pageError";

export interface SharedMessage {
  kind: "message";
  role: "user" | "assistant";
  text: string;
  engineSource?: string;
}

export function snapshotItems(items: readonly ThreadItem[]): SharedMessage[] {
  return items.flatMap((item): SharedMessage[] => {
    if (item.kind === "user" && item.text.trim()) return [{ kind: "message", role: "user", text: item.text }];
    if (item.kind === "agent" && item.text.trim() && !item.streaming)
      return [{ kind: "message", role: "assistant", text: item.text, ...(item.engine ? { engineSource: item.engine } : {}) }];
    return [];
  });
}

// Claude's binding names its session "claude:<id>"; a placeholder has none yet.
export function claudeSessionOf(nativeThreadId: string): string | null {
  return nativeThreadId.startsWith("claude:") ? nativeThreadId.slice("claude:".length) || null : null;
}

export const isPendingBinding = (nativeThreadId: string) => /^(claude|codex)-pending-shared-/.test(nativeThreadId.trim()) || nativeThreadId.trim() === "";

// A shared session's message: sent once the last turn is stored (the engine
// that answers is told the turns it missed from what was stored), through
// the binding of the engine chosen now.
export async function sendShared(key: string, start: Conversation, message: QueuedMessage): Promise<void> {
  const shared = start.shared!;
  const workspaceId = start.workspaceId;
  await sideOf(key)?.storing;
  if (start.engine !== "claude" && start.engine !== "codex") throw new PageError(() => i18n.t("errors.sharedEngine", { engine: engineName(start.engine) }));
  // The engine's binding, made now if it has none: its events are routed by it.
  const selected = asObject(await invoke("set_shared_session_selected_engine", { workspaceId, threadId: shared, selectedEngine: start.engine }));
  let native = typeof selected.nativeThreadId === "string" ? selected.nativeThreadId.trim() : "";
  if (start.engine === "codex" && isPendingBinding(native)) {
    // A Codex thread started here, so its first events are known by their thread.
    const answer = asObject(await invoke("start_thread", { workspaceId }));
    const thread = asObject(asObject(answer.result ?? answer).thread);
    const id = typeof thread.id === "string" ? thread.id.trim() : "";
    if (!id) throw new PageError(() => i18n.t("errors.sharedCodexThread"));
    await invoke("update_shared_session_native_binding", { workspaceId, threadId: shared, engine: "codex", oldNativeThreadId: native || null, newNativeThreadId: id });
    native = id;
  }
  const session = start.engine === "claude" ? claudeSessionOf(native) : null;
  const binding = { engine: start.engine, nativeThreadId: native };
  patch(key, (c) => ({
    sharedBinding: binding,
    threadId: native,
    view: { ...c.view, threadIds: [...new Set([...c.view.threadIds, native])], sessionId: session ?? c.view.sessionId },
  }));
  const choice = start.choice;
  const answer = asObject(
    await invoke("send_shared_session_message", {
      workspaceId,
      threadId: shared,
      engine: start.engine,
      text: message.text,
      model: sentModel(start),
      effort: choice.effort,
      accessMode: choice.accessMode,
      images: message.images.length > 0 ? message.images : null,
      collaborationMode: start.engine === "codex" ? collaborationOf(choice) : null,
    }),
  );
  const turnId = asObject(answer.turn).id;
  patch(key, (c) => ({ sending: false, view: typeof turnId === "string" && c.view.status !== "idle" ? { ...c.view, turnId } : c.view }));
}

// After a turn: Claude's binding learns the session it answered in, and the
// conversation is stored for the engine that answers next.
export async function storeShared(key: string): Promise<void> {
  const c = conversation(key);
  if (!c?.shared) return;
  try {
    const bound = c.sharedBinding;
    if (bound?.engine === "claude" && c.engine === "claude" && c.view.sessionId) {
      const now = `claude:${c.view.sessionId}`;
      if (now !== bound.nativeThreadId) {
        await invoke("update_shared_session_native_binding", { workspaceId: c.workspaceId, threadId: c.shared, engine: "claude", oldNativeThreadId: bound.nativeThreadId, newNativeThreadId: now });
        patch(key, () => ({ sharedBinding: { engine: "claude", nativeThreadId: now } }));
      }
    }
    const latest = conversation(key) ?? c;
    await invoke("sync_shared_session_snapshot", { workspaceId: c.workspaceId, threadId: c.shared, items: snapshotItems(latest.view.items), selectedEngine: c.engine });
  } catch (error) {
    patch(key, () => ({ error: errorText(error) }));
  }
}

export async function startSharedSession(workspaceId: string, engine: Engine): Promise<string> {
  const answer = asObject(await invoke("start_shared_session", { workspaceId, selectedEngine: engine }));
  const id = asObject(asObject(answer.result).thread).id;
  if (typeof id !== "string" || !id.startsWith("shared:")) throw new PageError(() => i18n.t("errors.sharedNotStarted"));
  return id;
}
