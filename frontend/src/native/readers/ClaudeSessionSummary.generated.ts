// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeSessionSummary } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readClaudeSessionSummary(value: unknown): ClaudeSessionSummary {
  const o = fieldsOf(value);
  const out: ClaudeSessionSummary = {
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
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  {
    const x = readStringOr(o.attributionReason, undefined);
    if (x !== undefined && x !== null) out.attributionReason = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  {
    const x = readStringOr(o.subagentType, undefined);
    if (x !== undefined && x !== null) out.subagentType = x;
  }
  return out;
}
