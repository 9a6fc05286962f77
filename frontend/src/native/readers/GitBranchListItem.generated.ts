// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitBranchListItem } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readGitBranchListItem(value: unknown): GitBranchListItem {
  const o = fieldsOf(value);
  return {
    ahead: readNumberOr(o.ahead, 0),
    behind: readNumberOr(o.behind, 0),
    headSha: readStringOr(o.headSha, null),
    isCurrent: readBooleanOr(o.isCurrent, false),
    isRemote: readBooleanOr(o.isRemote, false),
    lastCommit: readNumberOr(o.lastCommit, 0),
    name: readStringOr(o.name, ""),
    remote: readStringOr(o.remote, null),
    upstream: readStringOr(o.upstream, null),
  };
}
