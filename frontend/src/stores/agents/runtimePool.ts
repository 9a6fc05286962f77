// The runtime pool: the agents' runtimes the program keeps per workspace,
// with their state, and the person's actions on one (close it now, let it go
// once idle, pin it so it is never let go).
import { invoke, isAvailable, readers, type Answer } from "../../native";

export type RuntimeRow = Answer<"get_runtime_pool_snapshot">["rows"][number];

export const runtimePoolAvailable = () => isAvailable("get_runtime_pool_snapshot") && isAvailable("mutate_runtime_pool");

export async function runtimePool(): Promise<RuntimeRow[]> {
  return readers.readRuntimePoolSnapshot(await invoke("get_runtime_pool_snapshot")).rows;
}

export type RuntimeAction = { action: "close" } | { action: "releaseToCold" } | { action: "pin"; pinned: boolean };

// Answers the pool as it is after the action and the pass that follows it.
export async function changeRuntime(row: RuntimeRow, action: RuntimeAction): Promise<RuntimeRow[]> {
  return readers.readRuntimePoolSnapshot(await invoke("mutate_runtime_pool", { mutation: { ...action, workspace_id: row.workspaceId, engine: row.engine } })).rows;
}
