// Shared sessions (one conversation continued by Claude and Codex) as the
// Sessions tab lists them.
import { create } from "zustand";
import { errorText, invoke } from "../../native";
import { readListOr } from "../../native/readers/fields.generated";
import { readSharedSessionSummary } from "../../native/readers/SharedSessionSummary.generated";

export interface SharedSessionEntry {
  // "shared:" and the session's id, as the shared-session commands take it.
  threadId: string;
  title: string;
  updatedAt: number;
  engine: string;
}

// The rows the tab lists: those a shared-session command can take.
export function readSharedSessions(answer: unknown): SharedSessionEntry[] {
  return readListOr(answer, readSharedSessionSummary, [])
    .filter((e) => e.threadId.startsWith("shared:"))
    .map(({ threadId, title, updatedAt, selectedEngine }) => ({ threadId, title, updatedAt, engine: selectedEngine }));
}

interface SharedList {
  entries: SharedSessionEntry[];
  error: string | null;
}

export const useSharedSessions = create<{ byWorkspace: Record<string, SharedList> }>(() => ({ byWorkspace: {} }));

function putShared(workspaceId: string, change: Partial<SharedList>): void {
  useSharedSessions.setState((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: { entries: [], error: null, ...s.byWorkspace[workspaceId], ...change } } }));
}

export async function loadSharedSessions(workspaceId: string): Promise<void> {
  try {
    putShared(workspaceId, { entries: readSharedSessions(await invoke("list_shared_sessions", { workspaceId })), error: null });
  } catch (error) {
    putShared(workspaceId, { error: errorText(error) });
  }
}

export async function deleteSharedSession(workspaceId: string, threadId: string): Promise<void> {
  await invoke("delete_shared_session", { workspaceId, threadId });
  putShared(workspaceId, { entries: (useSharedSessions.getState().byWorkspace[workspaceId]?.entries ?? []).filter((e) => e.threadId !== threadId) });
}
