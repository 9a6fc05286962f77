// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitFileDiff } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readGitFileDiff(value: unknown): GitFileDiff {
  const o = fieldsOf(value);
  const out: GitFileDiff = {
    path: readStringOr(o.path, ""),
    diff: readStringOr(o.diff, ""),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    oldImageData: readStringOr(o.oldImageData, null),
    newImageData: readStringOr(o.newImageData, null),
    oldImageMime: readStringOr(o.oldImageMime, null),
    newImageMime: readStringOr(o.newImageMime, null),
  };
  {
    const x = readBooleanOr(o.imageDataOmitted, undefined);
    if (x !== undefined && x !== null) out.imageDataOmitted = x;
  }
  return out;
}
