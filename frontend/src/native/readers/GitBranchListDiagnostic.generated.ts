// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitBranchListDiagnostic } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGitBranchListDiagnostic(value: unknown): GitBranchListDiagnostic {
  const o = fieldsOf(value);
  return {
    kind: readStringOr(o.kind, ""),
    pathKind: readStringOr(o.pathKind, ""),
    reason: readStringOr(o.reason, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}
