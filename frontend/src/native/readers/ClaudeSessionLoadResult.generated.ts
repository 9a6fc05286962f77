// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeSessionLoadResult } from "../commands.generated";
import { fieldsOf, isFields, readListOr } from "./fields.generated";
import { readClaudeSessionMessage } from "./ClaudeSessionMessage.generated";
import { readClaudeSessionUsage } from "./ClaudeSessionUsage.generated";

export function readClaudeSessionLoadResult(value: unknown): ClaudeSessionLoadResult {
  const o = fieldsOf(value);
  const out: ClaudeSessionLoadResult = {
    messages: readListOr(o.messages, (x) => readClaudeSessionMessage(x), []),
  };
  {
    const x = (isFields(o.usage) ? readClaudeSessionUsage(o.usage) : undefined);
    if (x !== undefined && x !== null) out.usage = x;
  }
  return out;
}
