// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BranchInfo } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readBranchInfo(value: unknown): BranchInfo {
  const o = fieldsOf(value);
  return {
    last_commit: readNumberOr(o.last_commit, 0),
    name: readStringOr(o.name, ""),
  };
}
