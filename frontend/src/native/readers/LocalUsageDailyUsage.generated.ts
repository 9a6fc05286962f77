// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageDailyUsage } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readLocalUsageUsageData } from "./LocalUsageUsageData.generated";

export function readLocalUsageDailyUsage(value: unknown): LocalUsageDailyUsage {
  const o = fieldsOf(value);
  return {
    date: readStringOr(o.date, ""),
    sessions: readNumberOr(o.sessions, 0),
    usage: readLocalUsageUsageData(o.usage),
    cost: readNumberOr(o.cost, 0.0),
    modelsUsed: readListOr(o.modelsUsed, (x) => readStringOr(x, ""), []),
  };
}
