// The open conversations' record, apart from the code that fills it: the
// sidebar's session list and the workbench's keys read it at start-up without
// loading the conversations' event folding and history readers.
import { create } from "zustand";
import type { Conversation } from "./index";

interface ConversationsState {
  byKey: Record<string, Conversation>;
}

export const useConversations = create<ConversationsState>(() => ({ byKey: {} }));

export function conversationsOfSession(workspaceId: string, engine: string, sessionId: string): string[] {
  const bare = sessionId.startsWith(`${engine}:`) ? sessionId.slice(engine.length + 1) : sessionId;
  const named = engine === "codex" ? bare : `${engine}:${bare}`;
  return Object.values(useConversations.getState().byKey)
    .filter((c) => c.workspaceId === workspaceId && c.engine === engine && (c.view.sessionId === bare || c.threadId === named || c.view.threadIds.includes(named)))
    .map((c) => c.key);
}
