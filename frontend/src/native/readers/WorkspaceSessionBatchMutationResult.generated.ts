// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionBatchMutationResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceSessionBatchMutationResult(value: unknown): WorkspaceSessionBatchMutationResult {
  const o = fieldsOf(value);
  const out: WorkspaceSessionBatchMutationResult = {
    sessionId: readStringOr(o.sessionId, ""),
    ok: readBooleanOr(o.ok, false),
  };
  {
    const x = readStringOr(o.stableSessionKey, undefined);
    if (x !== undefined && x !== null) out.stableSessionKey = x;
  }
  {
    const x = readStringOr(o.ownerWorkspaceId, undefined);
    if (x !== undefined && x !== null) out.ownerWorkspaceId = x;
  }
  {
    const x = readNumberOr(o.archivedAt, undefined);
    if (x !== undefined && x !== null) out.archivedAt = x;
  }
  {
    const x = readStringOr(o.error, undefined);
    if (x !== undefined && x !== null) out.error = x;
  }
  {
    const x = readStringOr(o.code, undefined);
    if (x !== undefined && x !== null) out.code = x;
  }
  {
    const x = readBooleanOr(o.deletedFromDisk, undefined);
    if (x !== undefined && x !== null) out.deletedFromDisk = x;
  }
  {
    const x = readBooleanOr(o.metadataCleaned, undefined);
    if (x !== undefined && x !== null) out.metadataCleaned = x;
  }
  return out;
}
