// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitFileStatus } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readGitFileStatus(value: unknown): GitFileStatus {
  const o = fieldsOf(value);
  return {
    additions: readNumberOr(o.additions, 0),
    deletions: readNumberOr(o.deletions, 0),
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
  };
}
