// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitPrExistingPullRequest } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readGitPrExistingPullRequest(value: unknown): GitPrExistingPullRequest {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    state: readStringOr(o.state, ""),
    headRefName: readStringOr(o.headRefName, ""),
    baseRefName: readStringOr(o.baseRefName, ""),
  };
}
