// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorktreeInfo } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readWorktreeInfo(value: unknown): WorktreeInfo {
  const o = fieldsOf(value);
  return {
    branch: readStringOr(o.branch, ""),
    baseRef: readStringOr(o.baseRef, null),
    baseCommit: readStringOr(o.baseCommit, null),
    tracking: readStringOr(o.tracking, null),
    publishError: readStringOr(o.publishError, null),
    publishRetryCommand: readStringOr(o.publishRetryCommand, null),
  };
}
