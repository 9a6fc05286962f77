// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeDeletedSession } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readOpenCodeDeletedSession(value: unknown): OpenCodeDeletedSession {
  const o = fieldsOf(value);
  return {
    deleted: readBooleanOr(o.deleted, true),
    method: readStringOr(o.method, ""),
  };
}
