// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHistoryCommit } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readGitHistoryCommit(value: unknown): GitHistoryCommit {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    shortSha: readStringOr(o.shortSha, ""),
    summary: readStringOr(o.summary, ""),
    message: readStringOr(o.message, ""),
    author: readStringOr(o.author, ""),
    authorEmail: readStringOr(o.authorEmail, ""),
    timestamp: readNumberOr(o.timestamp, 0),
    parents: readListOr(o.parents, (x) => readStringOr(x, ""), []),
    refs: readListOr(o.refs, (x) => readStringOr(x, ""), []),
  };
}
