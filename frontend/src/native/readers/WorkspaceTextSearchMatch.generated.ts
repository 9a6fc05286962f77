// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceTextSearchMatch } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceTextSearchMatch(value: unknown): WorkspaceTextSearchMatch {
  const o = fieldsOf(value);
  return {
    line: readNumberOr(o.line, 0),
    column: readNumberOr(o.column, 0),
    end_column: readNumberOr(o.end_column, 0),
    preview: readStringOr(o.preview, ""),
  };
}
