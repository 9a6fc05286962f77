// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SessionDeleteResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readSessionDeleteResult(value: unknown): SessionDeleteResult {
  const o = fieldsOf(value);
  return {
    archivedBeforeDelete: readBooleanOr(o.archivedBeforeDelete, false),
    deleted: readBooleanOr(o.deleted, false),
    deletedCount: readNumberOr(o.deletedCount, 0),
    error: readStringOr(o.error, null),
    method: readStringOr(o.method, "filesystem"),
    sessionId: readStringOr(o.sessionId, ""),
  };
}
