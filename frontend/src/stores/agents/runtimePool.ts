// The runtime pool: the agents' runtimes the program keeps per workspace,
// with their state, and the person's actions on one (close it now, let it go
// once idle, pin it so it is never let go).
import { asArray, asRecord, asText } from "../answers";
import { invoke, isAvailable, type Answer, type records } from "../../native";

export interface RuntimeRow {
  workspaceId: string;
  workspaceName: string;
  engine: string;
  state: string;
  pid: number | null;
  pinned: boolean;
  activeWork: string | null;
}

// "activeWork" is the native "activeWorkReason".
export type RuntimeRowReads = records.Holds<records.ReadsOf<RuntimeRow, Answer<"get_runtime_pool_snapshot">["rows"][number], "activeWork">>;

export function readRuntimePool(answer: unknown): RuntimeRow[] {
  return asArray(asRecord(answer).rows).map((item) => {
    const r = asRecord(item);
    return {
      workspaceId: asText(r.workspaceId) ?? "",
      workspaceName: asText(r.workspaceName) ?? asText(r.workspaceId) ?? "",
      engine: asText(r.engine) ?? "codex",
      state: asText(r.state) ?? "",
      pid: typeof r.pid === "number" ? r.pid : null,
      pinned: r.pinned === true,
      activeWork: asText(r.activeWorkReason),
    };
  });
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
