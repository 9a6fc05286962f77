// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubPullRequestDiff } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGitHubPullRequestDiff(value: unknown): GitHubPullRequestDiff {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
    diff: readStringOr(o.diff, ""),
  };
}
