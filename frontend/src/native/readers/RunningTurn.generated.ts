// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RunningTurn } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readRunningTurn(value: unknown): RunningTurn {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, ""),
    turnId: readStringOr(o.turnId, ""),
    threadId: readStringOr(o.threadId, ""),
    sessionId: readStringOr(o.sessionId, null),
    prompt: readStringOr(o.prompt, ""),
    messages: readListOr(o.messages, (x) => x, []),
  };
}
