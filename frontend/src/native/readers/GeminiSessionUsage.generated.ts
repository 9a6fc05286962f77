// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiSessionUsage } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readGeminiSessionUsage(value: unknown): GeminiSessionUsage {
  const o = fieldsOf(value);
  return {
    inputTokens: readNumberOr(o.inputTokens, null),
    outputTokens: readNumberOr(o.outputTokens, null),
    cacheCreationInputTokens: readNumberOr(o.cacheCreationInputTokens, null),
    cacheReadInputTokens: readNumberOr(o.cacheReadInputTokens, null),
  };
}
