// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SessionDeleted } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readSessionDeleted(value: unknown): SessionDeleted {
  const o = fieldsOf(value);
  return {
    archivedBeforeDelete: readBooleanOr(o.archivedBeforeDelete, false),
    deleted: readBooleanOr(o.deleted, false),
    deletedCount: readNumberOr(o.deletedCount, 0),
    method: readStringOr(o.method, "filesystem"),
  };
}
