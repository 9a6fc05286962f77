// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubPullRequestsResponse } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr } from "./fields.generated";
import { readGitHubPullRequest } from "./GitHubPullRequest.generated";

export function readGitHubPullRequestsResponse(value: unknown): GitHubPullRequestsResponse {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    pullRequests: readListOr(o.pullRequests, (x) => readGitHubPullRequest(x), []),
  };
}
