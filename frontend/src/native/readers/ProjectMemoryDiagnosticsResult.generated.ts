// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryDiagnosticsResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readProjectMemoryBadFile } from "./ProjectMemoryBadFile.generated";
import { readProjectMemoryDuplicateTurnGroup } from "./ProjectMemoryDuplicateTurnGroup.generated";
import { readProjectMemoryHealthCounts } from "./ProjectMemoryHealthCounts.generated";

export function readProjectMemoryDiagnosticsResult(value: unknown): ProjectMemoryDiagnosticsResult {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    total: readNumberOr(o.total, 0),
    healthCounts: readProjectMemoryHealthCounts(o.healthCounts),
    duplicateTurnGroups: readListOr(o.duplicateTurnGroups, (x) => readProjectMemoryDuplicateTurnGroup(x), []),
    badFiles: readListOr(o.badFiles, (x) => readProjectMemoryBadFile(x), []),
  };
}
