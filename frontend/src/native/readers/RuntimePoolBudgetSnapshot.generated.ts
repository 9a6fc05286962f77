// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimePoolBudgetSnapshot } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr } from "./fields.generated";

export function readRuntimePoolBudgetSnapshot(value: unknown): RuntimePoolBudgetSnapshot {
  const o = fieldsOf(value);
  return {
    maxHotCodex: readNumberOr(o.maxHotCodex, 1),
    maxWarmCodex: readNumberOr(o.maxWarmCodex, 2),
    warmTtlSeconds: readNumberOr(o.warmTtlSeconds, 7200),
    restoreThreadsOnlyOnLaunch: readBooleanOr(o.restoreThreadsOnlyOnLaunch, true),
    forceCleanupOnExit: readBooleanOr(o.forceCleanupOnExit, true),
    orphanSweepOnLaunch: readBooleanOr(o.orphanSweepOnLaunch, true),
  };
}
