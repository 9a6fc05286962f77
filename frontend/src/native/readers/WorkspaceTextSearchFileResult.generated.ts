// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceTextSearchFileResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readWorkspaceTextSearchMatch } from "./WorkspaceTextSearchMatch.generated";

export function readWorkspaceTextSearchFileResult(value: unknown): WorkspaceTextSearchFileResult {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    match_count: readNumberOr(o.match_count, 0),
    matches: readListOr(o.matches, (x) => readWorkspaceTextSearchMatch(x), []),
  };
}
