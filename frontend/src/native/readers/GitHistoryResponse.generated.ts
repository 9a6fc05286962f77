// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHistoryResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitHistoryCommit } from "./GitHistoryCommit.generated";

export function readGitHistoryResponse(value: unknown): GitHistoryResponse {
  const o = fieldsOf(value);
  return {
    snapshotId: readStringOr(o.snapshotId, ""),
    total: readNumberOr(o.total, 0),
    offset: readNumberOr(o.offset, 0),
    limit: readNumberOr(o.limit, 0),
    hasMore: readBooleanOr(o.hasMore, false),
    commits: readListOr(o.commits, (x) => readGitHistoryCommit(x), []),
  };
}
