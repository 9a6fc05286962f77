// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageModelUsage } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageModelUsage(value: unknown): LocalUsageModelUsage {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, ""),
    totalCost: readNumberOr(o.totalCost, 0.0),
    totalTokens: readNumberOr(o.totalTokens, 0),
    inputTokens: readNumberOr(o.inputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    cacheCreationTokens: readNumberOr(o.cacheCreationTokens, 0),
    cacheReadTokens: readNumberOr(o.cacheReadTokens, 0),
    sessionCount: readNumberOr(o.sessionCount, 0),
  };
}
