// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeExportedSession } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readOpenCodeExportedSession(value: unknown): OpenCodeExportedSession {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    sessionId: readStringOr(o.sessionId, ""),
  };
}
