// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageTotals } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageTotals(value: unknown): LocalUsageTotals {
  const o = fieldsOf(value);
  return {
    last7DaysTokens: readNumberOr(o.last7DaysTokens, 0),
    last30DaysTokens: readNumberOr(o.last30DaysTokens, 0),
    averageDailyTokens: readNumberOr(o.averageDailyTokens, 0),
    cacheHitRatePercent: readNumberOr(o.cacheHitRatePercent, 0.0),
    peakDay: readStringOr(o.peakDay, null),
    peakDayTokens: readNumberOr(o.peakDayTokens, 0),
  };
}
