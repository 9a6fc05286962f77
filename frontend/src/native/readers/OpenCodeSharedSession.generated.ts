// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeSharedSession } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readOpenCodeSharedSession(value: unknown): OpenCodeSharedSession {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    url: readStringOr(o.url, ""),
  };
}
