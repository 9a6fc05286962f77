// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubPullRequestAuthor } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGitHubPullRequestAuthor(value: unknown): GitHubPullRequestAuthor {
  const o = fieldsOf(value);
  return {
    login: readStringOr(o.login, ""),
  };
}
