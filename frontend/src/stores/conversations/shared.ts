// A shared session's conversation as its store keeps it: the messages in
// order, each answer with the engine that gave it, so an engine that joins
// later is told the turns it missed.
import type { ThreadItem } from "./reducer";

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
