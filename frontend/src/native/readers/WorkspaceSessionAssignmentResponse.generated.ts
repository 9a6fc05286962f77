// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionAssignmentResponse } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readWorkspaceSessionAssignmentResponse(value: unknown): WorkspaceSessionAssignmentResponse {
  const o = fieldsOf(value);
  const out: WorkspaceSessionAssignmentResponse = {
    sessionId: readStringOr(o.sessionId, ""),
  };
  {
    const x = readStringOr(o.folderId, undefined);
    if (x !== undefined && x !== null) out.folderId = x;
  }
  return out;
}
