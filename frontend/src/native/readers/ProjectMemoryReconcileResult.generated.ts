// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryReconcileResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readProjectMemoryReconcileResult(value: unknown): ProjectMemoryReconcileResult {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    dryRun: readBooleanOr(o.dryRun, false),
    fixableCount: readNumberOr(o.fixableCount, 0),
    fixedCount: readNumberOr(o.fixedCount, 0),
    skippedCount: readNumberOr(o.skippedCount, 0),
    duplicateGroups: readNumberOr(o.duplicateGroups, 0),
    changedMemoryIds: readListOr(o.changedMemoryIds, (x) => readStringOr(x, ""), []),
  };
}
