// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitCommitDiff } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readGitCommitDiff(value: unknown): GitCommitDiff {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
    diff: readStringOr(o.diff, ""),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    oldImageData: readStringOr(o.oldImageData, null),
    newImageData: readStringOr(o.newImageData, null),
    oldImageMime: readStringOr(o.oldImageMime, null),
    newImageMime: readStringOr(o.newImageMime, null),
  };
}
