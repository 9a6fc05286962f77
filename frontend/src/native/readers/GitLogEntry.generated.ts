// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitLogEntry } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readGitLogEntry(value: unknown): GitLogEntry {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    summary: readStringOr(o.summary, ""),
    author: readStringOr(o.author, ""),
    timestamp: readNumberOr(o.timestamp, 0),
  };
}
