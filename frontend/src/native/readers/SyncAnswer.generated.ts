// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SyncAnswer } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readSyncAnswer(value: unknown): SyncAnswer {
  const o = fieldsOf(value);
  const out: SyncAnswer = {
    engine: readStringOr(o.engine, ""),
    text: readStringOr(o.text, ""),
  };
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}
