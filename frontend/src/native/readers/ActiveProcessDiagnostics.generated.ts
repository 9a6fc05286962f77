// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ActiveProcessDiagnostics } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readActiveProcessWorkspace } from "./ActiveProcessWorkspace.generated";
import { readOsChildLiveness } from "./OsChildLiveness.generated";
import { readStaleChildCandidate } from "./StaleChildCandidate.generated";

export function readActiveProcessDiagnostics(value: unknown): ActiveProcessDiagnostics {
  const o = fieldsOf(value);
  return {
    measured: readBooleanOr(o.measured, false),
    sampledAtMs: readNumberOr(o.sampledAtMs, 0),
    totalActiveProcessCount: readNumberOr(o.totalActiveProcessCount, 0),
    workspaces: readListOr(o.workspaces, (x) => readActiveProcessWorkspace(x), []),
    unsupportedReason: readStringOr(o.unsupportedReason, null),
    osChildLiveness: readOsChildLiveness(o.osChildLiveness),
    staleChildCandidates: readListOr(o.staleChildCandidates, (x) => readStaleChildCandidate(x), []),
  };
}
