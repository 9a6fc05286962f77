// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageDay } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageDay(value: unknown): LocalUsageDay {
  const o = fieldsOf(value);
  return {
    day: readStringOr(o.day, ""),
    inputTokens: readNumberOr(o.inputTokens, 0),
    cachedInputTokens: readNumberOr(o.cachedInputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    totalTokens: readNumberOr(o.totalTokens, 0),
    agentTimeMs: readNumberOr(o.agentTimeMs, 0),
    agentRuns: readNumberOr(o.agentRuns, 0),
  };
}
