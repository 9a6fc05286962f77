// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageWeeklyComparison } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readLocalUsageTrends } from "./LocalUsageTrends.generated";
import { readLocalUsageWeekData } from "./LocalUsageWeekData.generated";

export function readLocalUsageWeeklyComparison(value: unknown): LocalUsageWeeklyComparison {
  const o = fieldsOf(value);
  return {
    currentWeek: readLocalUsageWeekData(o.currentWeek),
    lastWeek: readLocalUsageWeekData(o.lastWeek),
    trends: readLocalUsageTrends(o.trends),
  };
}
