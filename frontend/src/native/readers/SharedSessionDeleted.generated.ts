// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SharedSessionDeleted } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readSharedSessionDeleted(value: unknown): SharedSessionDeleted {
  const o = fieldsOf(value);
  return {
    deleted: readBooleanOr(o.deleted, false),
    threadId: readStringOr(o.threadId, ""),
  };
}
