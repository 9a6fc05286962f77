// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { StaleChildCandidate } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readStaleChildCandidate(value: unknown): StaleChildCandidate {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    pid: readNumberOr(o.pid, 0),
    registeredAgeMs: readNumberOr(o.registeredAgeMs, 0),
    staleReason: readStringOr(o.staleReason, "diagnostics-only-candidate"),
    progressEvidence: readStringOr(o.progressEvidence, "unsupported"),
  };
}
