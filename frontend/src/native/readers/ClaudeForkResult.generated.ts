// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeForkResult } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";
import { readClaudeForkThread } from "./ClaudeForkThread.generated";

export function readClaudeForkResult(value: unknown): ClaudeForkResult {
  const o = fieldsOf(value);
  return {
    thread: readClaudeForkThread(o.thread),
    sessionId: readStringOr(o.sessionId, ""),
  };
}
