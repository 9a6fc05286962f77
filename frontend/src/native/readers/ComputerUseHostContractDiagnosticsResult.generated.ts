// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseHostContractDiagnosticsKind, ComputerUseHostContractDiagnosticsResult } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readComputerUseBridgeStatus } from "./ComputerUseBridgeStatus.generated";
import { readComputerUseHostContractEvidence } from "./ComputerUseHostContractEvidence.generated";

const computerUseHostContractDiagnosticsKindValues: ReadonlySet<unknown> = new Set(["requires_official_parent", "handoff_unavailable", "handoff_verified", "manual_permission_required", "unknown"]);

export function readComputerUseHostContractDiagnosticsResult(value: unknown): ComputerUseHostContractDiagnosticsResult {
  const o = fieldsOf(value);
  return {
    kind: (computerUseHostContractDiagnosticsKindValues.has(o.kind) ? (o.kind as ComputerUseHostContractDiagnosticsKind) : "unknown"),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    evidence: readComputerUseHostContractEvidence(o.evidence),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, ""),
  };
}
