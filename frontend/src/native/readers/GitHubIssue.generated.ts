// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitHubIssue } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readGitHubIssue(value: unknown): GitHubIssue {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    updatedAt: readStringOr(o.updatedAt, ""),
  };
}
