// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { TurnReconciliationRuntimeStatus, TurnReconciliationStatusResponse, TurnReconciliationStatusSource } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

const turnReconciliationRuntimeStatusValues: ReadonlySet<unknown> = new Set(["completed", "running", "failed", "stalled", "runtime-ended", "unknown", "query-failed"]);
const turnReconciliationStatusSourceValues: ReadonlySet<unknown> = new Set(["runtime", "runtime-end-context", "backend-cache", "session-summary", "recovery-state"]);

export function readTurnReconciliationStatusResponse(value: unknown): TurnReconciliationStatusResponse {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, null),
    runtimeSessionId: readStringOr(o.runtimeSessionId, null),
    runtimeLeaseId: readStringOr(o.runtimeLeaseId, null),
    status: (turnReconciliationRuntimeStatusValues.has(o.status) ? (o.status as TurnReconciliationRuntimeStatus) : "unknown"),
    statusSource: (turnReconciliationStatusSourceValues.has(o.statusSource) ? (o.statusSource as TurnReconciliationStatusSource) : "runtime"),
    observedAtMs: readNumberOr(o.observedAtMs, null),
    boundedReason: readStringOr(o.boundedReason, ""),
  };
}
