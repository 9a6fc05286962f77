// The open conversations' record, apart from the code that fills it: the
// sidebar's session list and the workbench's keys read it at start-up without
// loading the conversations' event folding and history readers.
import { create } from "zustand";
import type { Conversation } from "./record";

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

// The session a conversation is known by once its agent named it (a Codex
// thread, or the CLI agent's session id); a shared conversation and one
// before its first answer have none.
export function sessionOfConversation(c: Pick<Conversation, "engine" | "threadId" | "shared" | "view">): { engine: string; sessionId: string } | null {
  if (c.shared) return null;
  const id = c.engine === "codex" ? c.threadId : c.view.sessionId;
  return id ? { engine: c.engine, sessionId: id } : null;
}

// The title store knows a thread by its Codex id or by "engine:session".
export function titleThreadId(c: Pick<Conversation, "engine" | "threadId" | "view">): string | null {
  if (c.engine === "codex") return c.threadId;
  return c.view.sessionId ? `${c.engine}:${c.view.sessionId}` : null;
}
