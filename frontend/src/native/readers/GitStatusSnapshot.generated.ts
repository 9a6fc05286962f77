// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitStatusSnapshot } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitFileStatus } from "./GitFileStatus.generated";

export function readGitStatusSnapshot(value: unknown): GitStatusSnapshot {
  const o = fieldsOf(value);
  const out: GitStatusSnapshot = {
    branchName: readStringOr(o.branchName, ""),
    files: readListOr(o.files, (x) => readGitFileStatus(x), []),
    isGitRepository: readBooleanOr(o.isGitRepository, false),
    stagedFiles: readListOr(o.stagedFiles, (x) => readGitFileStatus(x), []),
    totalAdditions: readNumberOr(o.totalAdditions, 0),
    totalDeletions: readNumberOr(o.totalDeletions, 0),
    unstagedFiles: readListOr(o.unstagedFiles, (x) => readGitFileStatus(x), []),
  };
  {
    const x = readListOr(o.linkedRuleFiles, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.linkedRuleFiles = x;
  }
  return out;
}
