// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageStatistics } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readLocalUsageDailyCodeChange } from "./LocalUsageDailyCodeChange.generated";
import { readLocalUsageDailyUsage } from "./LocalUsageDailyUsage.generated";
import { readLocalUsageEngineUsage } from "./LocalUsageEngineUsage.generated";
import { readLocalUsageModelUsage } from "./LocalUsageModelUsage.generated";
import { readLocalUsageSessionSummary } from "./LocalUsageSessionSummary.generated";
import { readLocalUsageUsageData } from "./LocalUsageUsageData.generated";
import { readLocalUsageWeeklyComparison } from "./LocalUsageWeeklyComparison.generated";

export function readLocalUsageStatistics(value: unknown): LocalUsageStatistics {
  const o = fieldsOf(value);
  return {
    projectPath: readStringOr(o.projectPath, ""),
    projectName: readStringOr(o.projectName, ""),
    totalSessions: readNumberOr(o.totalSessions, 0),
    totalUsage: readLocalUsageUsageData(o.totalUsage),
    estimatedCost: readNumberOr(o.estimatedCost, 0.0),
    sessions: readListOr(o.sessions, (x) => readLocalUsageSessionSummary(x), []),
    dailyUsage: readListOr(o.dailyUsage, (x) => readLocalUsageDailyUsage(x), []),
    weeklyComparison: readLocalUsageWeeklyComparison(o.weeklyComparison),
    byModel: readListOr(o.byModel, (x) => readLocalUsageModelUsage(x), []),
    totalEngineUsageCount: readNumberOr(o.totalEngineUsageCount, 0),
    engineUsage: readListOr(o.engineUsage, (x) => readLocalUsageEngineUsage(x), []),
    aiCodeModifiedLines: readNumberOr(o.aiCodeModifiedLines, 0),
    dailyCodeChanges: readListOr(o.dailyCodeChanges, (x) => readLocalUsageDailyCodeChange(x), []),
    lastUpdated: readNumberOr(o.lastUpdated, 0),
  };
}
