// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubPullRequest } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitHubPullRequestAuthor } from "./GitHubPullRequestAuthor.generated";

export function readGitHubPullRequest(value: unknown): GitHubPullRequest {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    updatedAt: readStringOr(o.updatedAt, ""),
    createdAt: readStringOr(o.createdAt, ""),
    body: readStringOr(o.body, ""),
    headRefName: readStringOr(o.headRefName, ""),
    baseRefName: readStringOr(o.baseRefName, ""),
    isDraft: readBooleanOr(o.isDraft, false),
    author: (isFields(o.author) ? readGitHubPullRequestAuthor(o.author) : null),
  };
}
