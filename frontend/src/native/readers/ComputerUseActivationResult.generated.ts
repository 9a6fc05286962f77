// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseActivationFailureKind, ComputerUseActivationOutcome, ComputerUseActivationResult } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readComputerUseBridgeStatus } from "./ComputerUseBridgeStatus.generated";

const computerUseActivationFailureKindValues: ReadonlySet<unknown> = new Set(["activation_disabled", "unsupported_platform", "ineligible_host", "host_incompatible", "already_running", "remaining_blockers", "timeout", "launch_failed", "non_zero_exit", "unknown"]);
const computerUseActivationOutcomeValues: ReadonlySet<unknown> = new Set(["verified", "blocked", "failed"]);

export function readComputerUseActivationResult(value: unknown): ComputerUseActivationResult {
  const o = fieldsOf(value);
  return {
    outcome: (computerUseActivationOutcomeValues.has(o.outcome) ? (o.outcome as ComputerUseActivationOutcome) : "failed"),
    failureKind: (computerUseActivationFailureKindValues.has(o.failureKind) ? (o.failureKind as ComputerUseActivationFailureKind) : null),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
    exitCode: readNumberOr(o.exitCode, null),
  };
}
