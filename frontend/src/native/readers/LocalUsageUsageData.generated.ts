// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageUsageData } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readLocalUsageUsageData(value: unknown): LocalUsageUsageData {
  const o = fieldsOf(value);
  return {
    inputTokens: readNumberOr(o.inputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    cacheWriteTokens: readNumberOr(o.cacheWriteTokens, 0),
    cacheReadTokens: readNumberOr(o.cacheReadTokens, 0),
    totalTokens: readNumberOr(o.totalTokens, 0),
  };
}
