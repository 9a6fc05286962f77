// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseBrokerFailureKind, ComputerUseBrokerOutcome, ComputerUseBrokerResult } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readComputerUseBridgeStatus } from "./ComputerUseBridgeStatus.generated";

const computerUseBrokerFailureKindValues: ReadonlySet<unknown> = new Set(["unsupported_platform", "bridge_unavailable", "bridge_blocked", "authorization_continuity_blocked", "workspace_missing", "codex_runtime_unavailable", "already_running", "invalid_instruction", "permission_required", "timeout", "codex_error", "unknown"]);
const computerUseBrokerOutcomeValues: ReadonlySet<unknown> = new Set(["completed", "blocked", "failed"]);

export function readComputerUseBrokerResult(value: unknown): ComputerUseBrokerResult {
  const o = fieldsOf(value);
  return {
    outcome: (computerUseBrokerOutcomeValues.has(o.outcome) ? (o.outcome as ComputerUseBrokerOutcome) : "failed"),
    failureKind: (computerUseBrokerFailureKindValues.has(o.failureKind) ? (o.failureKind as ComputerUseBrokerFailureKind) : null),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    text: readStringOr(o.text, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    durationMs: readNumberOr(o.durationMs, 0),
  };
}
