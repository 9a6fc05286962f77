// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubIssuesResponse } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr } from "./fields.generated";
import { readGitHubIssue } from "./GitHubIssue.generated";

export function readGitHubIssuesResponse(value: unknown): GitHubIssuesResponse {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    issues: readListOr(o.issues, (x) => readGitHubIssue(x), []),
  };
}
