// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiSessionSummary } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readGeminiSessionSummary(value: unknown): GeminiSessionSummary {
  const o = fieldsOf(value);
  const out: GeminiSessionSummary = {
    sessionId: readStringOr(o.sessionId, ""),
    firstMessage: readStringOr(o.firstMessage, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    createdAt: readNumberOr(o.createdAt, 0),
    messageCount: readNumberOr(o.messageCount, 0),
  };
  {
    const x = readNumberOr(o.fileSizeBytes, undefined);
    if (x !== undefined && x !== null) out.fileSizeBytes = x;
  }
  {
    const x = readStringOr(o.engine, undefined);
    if (x !== undefined && x !== null) out.engine = x;
  }
  {
    const x = readStringOr(o.canonicalSessionId, undefined);
    if (x !== undefined && x !== null) out.canonicalSessionId = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  return out;
}
