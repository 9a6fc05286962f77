// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiSessionLoadResult } from "../commands.generated";
import { fieldsOf, isFields, readListOr } from "./fields.generated";
import { readGeminiSessionMessage } from "./GeminiSessionMessage.generated";
import { readGeminiSessionUsage } from "./GeminiSessionUsage.generated";

export function readGeminiSessionLoadResult(value: unknown): GeminiSessionLoadResult {
  const o = fieldsOf(value);
  const out: GeminiSessionLoadResult = {
    messages: readListOr(o.messages, (x) => readGeminiSessionMessage(x), []),
  };
  {
    const x = (isFields(o.usage) ? readGeminiSessionUsage(o.usage) : undefined);
    if (x !== undefined && x !== null) out.usage = x;
  }
  return out;
}
