// The runtime pool: the agents' runtimes the program keeps per workspace,
// with their state, and the person's actions on one (close it now, let it go
// once idle, pin it so it is never let go).
import { invoke, isAvailable } from "../../native";
import { readRuntimePoolSnapshot } from "../../native/readers/RuntimePoolSnapshot.generated";

export interface RuntimeRow {
  workspaceId: string;
  workspaceName: string;
  engine: string;
  state: string;
  pid: number | null;
  pinned: boolean;
  activeWork: string | null;
}

// "activeWork" is the native "activeWorkReason"; a row without a name shows
// its workspace's id, one without an engine is Codex's (the pool's first).
export function readRuntimePool(answer: unknown): RuntimeRow[] {
  return readRuntimePoolSnapshot(answer).rows.map(({ workspaceId, workspaceName, engine, state, pid, pinned, activeWorkReason }) => ({
    workspaceId,
    workspaceName: workspaceName || workspaceId,
    engine: engine || "codex",
    state,
    pid,
    pinned,
    activeWork: activeWorkReason,
  }));
}

export const runtimePoolAvailable = () => isAvailable("get_runtime_pool_snapshot") && isAvailable("mutate_runtime_pool");

export async function runtimePool(): Promise<RuntimeRow[]> {
  return readRuntimePool(await invoke("get_runtime_pool_snapshot"));
}

export type RuntimeAction = { action: "close" } | { action: "releaseToCold" } | { action: "pin"; pinned: boolean };

// Answers the pool as it is after the action and the pass that follows it.
export async function changeRuntime(row: RuntimeRow, action: RuntimeAction): Promise<RuntimeRow[]> {
  return readRuntimePool(await invoke("mutate_runtime_pool", { mutation: { ...action, workspace_id: row.workspaceId, engine: row.engine } }));
}
