// The pet's mood from the agents' turns: working while any turn runs, then
// waiting (or error) until a new turn starts anywhere.
export type PetMood = "idle" | "working" | "waiting" | "error";

export interface PetState {
  running: string[]; // "workspace/thread" keys of the turns running now
  mood: PetMood;
}

export const START: PetState = { running: [], mood: "idle" };

export function petAfter(state: PetState, workspaceId: string, message: unknown): PetState {
  if (!message || typeof message !== "object") return state;
  const m = message as { method?: unknown; params?: { threadId?: unknown } };
  const key = `${workspaceId}/${typeof m.params?.threadId === "string" ? m.params.threadId : ""}`;
  if (m.method === "turn/started") {
    const running = state.running.includes(key) ? state.running : [...state.running, key];
    return { running, mood: "working" };
  }
  if (m.method !== "turn/completed" && m.method !== "turn/error" && m.method !== "runtime/ended") return state;
  const running = state.running.filter((k) => (m.method === "runtime/ended" ? !k.startsWith(`${workspaceId}/`) : k !== key));
  if (running.length > 0) return { running, mood: "working" };
  return { running, mood: m.method === "turn/error" ? "error" : "waiting" };
}
