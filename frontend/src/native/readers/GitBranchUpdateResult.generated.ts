// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitBranchUpdateResult } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGitBranchUpdateResult(value: unknown): GitBranchUpdateResult {
  const o = fieldsOf(value);
  return {
    branch: readStringOr(o.branch, ""),
    status: readStringOr(o.status, ""),
    reason: readStringOr(o.reason, null),
    message: readStringOr(o.message, ""),
    worktreePath: readStringOr(o.worktreePath, null),
  };
}
