// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitPushPreviewResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readGitHistoryCommit } from "./GitHistoryCommit.generated";

export function readGitPushPreviewResponse(value: unknown): GitPushPreviewResponse {
  const o = fieldsOf(value);
  return {
    sourceBranch: readStringOr(o.sourceBranch, ""),
    targetRemote: readStringOr(o.targetRemote, ""),
    targetBranch: readStringOr(o.targetBranch, ""),
    targetRef: readStringOr(o.targetRef, ""),
    targetFound: readBooleanOr(o.targetFound, false),
    hasMore: readBooleanOr(o.hasMore, false),
    commits: readListOr(o.commits, (x) => readGitHistoryCommit(x), []),
  };
}
