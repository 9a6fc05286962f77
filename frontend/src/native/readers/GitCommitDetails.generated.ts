// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitCommitDetails } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitCommitFileChange } from "./GitCommitFileChange.generated";

export function readGitCommitDetails(value: unknown): GitCommitDetails {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    summary: readStringOr(o.summary, ""),
    message: readStringOr(o.message, ""),
    author: readStringOr(o.author, ""),
    authorEmail: readStringOr(o.authorEmail, ""),
    committer: readStringOr(o.committer, ""),
    committerEmail: readStringOr(o.committerEmail, ""),
    authorTime: readNumberOr(o.authorTime, 0),
    commitTime: readNumberOr(o.commitTime, 0),
    parents: readListOr(o.parents, (x) => readStringOr(x, ""), []),
    files: readListOr(o.files, (x) => readGitCommitFileChange(x), []),
    totalAdditions: readNumberOr(o.totalAdditions, 0),
    totalDeletions: readNumberOr(o.totalDeletions, 0),
  };
}
