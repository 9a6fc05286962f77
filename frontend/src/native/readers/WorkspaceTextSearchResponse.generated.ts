// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceTextSearchResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr } from "./fields.generated";
import { readWorkspaceTextSearchFileResult } from "./WorkspaceTextSearchFileResult.generated";

export function readWorkspaceTextSearchResponse(value: unknown): WorkspaceTextSearchResponse {
  const o = fieldsOf(value);
  return {
    files: readListOr(o.files, (x) => readWorkspaceTextSearchFileResult(x), []),
    file_count: readNumberOr(o.file_count, 0),
    match_count: readNumberOr(o.match_count, 0),
    limit_hit: readBooleanOr(o.limit_hit, false),
  };
}
