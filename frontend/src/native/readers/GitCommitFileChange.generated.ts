// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitCommitFileChange } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readGitCommitFileChange(value: unknown): GitCommitFileChange {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    oldPath: readStringOr(o.oldPath, null),
    status: readStringOr(o.status, ""),
    additions: readNumberOr(o.additions, 0),
    deletions: readNumberOr(o.deletions, 0),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    diff: readStringOr(o.diff, ""),
    lineCount: readNumberOr(o.lineCount, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}
