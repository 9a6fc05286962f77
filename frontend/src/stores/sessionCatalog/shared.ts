// Shared sessions (one conversation continued by Claude and Codex) as the
// Sessions tab lists them.
import { create } from "zustand";
import { errorText, invoke } from "../../native";

export interface SharedSessionEntry {
  // "shared:" and the session's id, as the shared-session commands take it.
  threadId: string;
  title: string;
  updatedAt: number;
  engine: string;
}

export function readSharedSessions(answer: unknown): SharedSessionEntry[] {
  return (Array.isArray(answer) ? answer : []).flatMap((raw) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (typeof e.threadId !== "string" || !e.threadId.startsWith("shared:")) return [];
    return [
      {
        threadId: e.threadId,
        title: typeof e.title === "string" ? e.title : "",
        updatedAt: typeof e.updatedAt === "number" ? e.updatedAt : 0,
        engine: typeof e.selectedEngine === "string" ? e.selectedEngine : "claude",
      },
    ];
  });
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
