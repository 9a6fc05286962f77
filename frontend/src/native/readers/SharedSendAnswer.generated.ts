// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineType, SharedSendAnswer } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readSharedSendAnswer(value: unknown): SharedSendAnswer {
  const o = fieldsOf(value);
  return {
    engine: (engineTypeValues.has(o.engine) ? (o.engine as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    response: o.response,
    result: o.result,
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    sharedSessionId: readStringOr(o.sharedSessionId, ""),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
    turn: o.turn,
  };
}
