// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseAuthorizationContinuityKind, ComputerUseAuthorizationContinuityStatus } from "../commands.generated";
import { fieldsOf, isFields, readListOr, readStringOr } from "./fields.generated";
import { readComputerUseAuthorizationHostSnapshot } from "./ComputerUseAuthorizationHostSnapshot.generated";

const computerUseAuthorizationContinuityKindValues: ReadonlySet<unknown> = new Set(["unknown", "no_successful_host", "matching_host", "host_drift_detected", "unsupported_context"]);

export function readComputerUseAuthorizationContinuityStatus(value: unknown): ComputerUseAuthorizationContinuityStatus {
  const o = fieldsOf(value);
  return {
    kind: (computerUseAuthorizationContinuityKindValues.has(o.kind) ? (o.kind as ComputerUseAuthorizationContinuityKind) : "unknown"),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    currentHost: (isFields(o.currentHost) ? readComputerUseAuthorizationHostSnapshot(o.currentHost) : null),
    lastSuccessfulHost: (isFields(o.lastSuccessfulHost) ? readComputerUseAuthorizationHostSnapshot(o.lastSuccessfulHost) : null),
    driftFields: readListOr(o.driftFields, (x) => readStringOr(x, ""), []),
  };
}
