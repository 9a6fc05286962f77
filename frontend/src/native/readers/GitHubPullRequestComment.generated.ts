// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubPullRequestComment } from "../commands.generated";
import { fieldsOf, isFields, readNumberOr, readStringOr } from "./fields.generated";
import { readGitHubPullRequestAuthor } from "./GitHubPullRequestAuthor.generated";

export function readGitHubPullRequestComment(value: unknown): GitHubPullRequestComment {
  const o = fieldsOf(value);
  return {
    id: readNumberOr(o.id, 0),
    body: readStringOr(o.body, ""),
    createdAt: readStringOr(o.createdAt, ""),
    url: readStringOr(o.url, ""),
    author: (isFields(o.author) ? readGitHubPullRequestAuthor(o.author) : null),
  };
}
