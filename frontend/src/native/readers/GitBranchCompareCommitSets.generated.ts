// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitBranchCompareCommitSets } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readGitHistoryCommit } from "./GitHistoryCommit.generated";

export function readGitBranchCompareCommitSets(value: unknown): GitBranchCompareCommitSets {
  const o = fieldsOf(value);
  return {
    targetOnlyCommits: readListOr(o.targetOnlyCommits, (x) => readGitHistoryCommit(x), []),
    currentOnlyCommits: readListOr(o.currentOnlyCommits, (x) => readGitHistoryCommit(x), []),
  };
}
