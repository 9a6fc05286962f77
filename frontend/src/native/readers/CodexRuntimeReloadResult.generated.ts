// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodexRuntimeReloadResult } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readCodexRuntimeReloadResult(value: unknown): CodexRuntimeReloadResult {
  const o = fieldsOf(value);
  return {
    status: readStringOr(o.status, "applied"),
    stage: readStringOr(o.stage, ""),
    restartedSessions: readNumberOr(o.restartedSessions, 0),
    message: readStringOr(o.message, null),
  };
}
