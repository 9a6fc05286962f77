// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeImportedSession } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readOpenCodeImportedSession(value: unknown): OpenCodeImportedSession {
  const o = fieldsOf(value);
  return {
    output: readStringOr(o.output, ""),
    sessionId: readStringOr(o.sessionId, null),
    source: readStringOr(o.source, ""),
  };
}
