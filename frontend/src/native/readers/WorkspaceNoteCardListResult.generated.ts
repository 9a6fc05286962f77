// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceNoteCardListResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr } from "./fields.generated";
import { readWorkspaceNoteCardSummary } from "./WorkspaceNoteCardSummary.generated";

export function readWorkspaceNoteCardListResult(value: unknown): WorkspaceNoteCardListResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readWorkspaceNoteCardSummary(x), []),
    total: readNumberOr(o.total, 0),
  };
}
