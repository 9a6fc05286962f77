// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageSnapshot } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr } from "./fields.generated";
import { readLocalUsageDay } from "./LocalUsageDay.generated";
import { readLocalUsageModel } from "./LocalUsageModel.generated";
import { readLocalUsageTotals } from "./LocalUsageTotals.generated";

export function readLocalUsageSnapshot(value: unknown): LocalUsageSnapshot {
  const o = fieldsOf(value);
  return {
    updatedAt: readNumberOr(o.updatedAt, 0),
    days: readListOr(o.days, (x) => readLocalUsageDay(x), []),
    totals: readLocalUsageTotals(o.totals),
    topModels: readListOr(o.topModels, (x) => readLocalUsageModel(x), []),
  };
}
