// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryDuplicateTurnGroup } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readProjectMemoryDuplicateTurnGroup(value: unknown): ProjectMemoryDuplicateTurnGroup {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    memoryIds: readListOr(o.memoryIds, (x) => readStringOr(x, ""), []),
  };
}
