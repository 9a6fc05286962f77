// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitForeignWorkTree } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readGitForeignWorkTree(value: unknown): GitForeignWorkTree {
  const o = fieldsOf(value);
  return {
    bare: readBooleanOr(o.bare, false),
    path: readStringOr(o.path, null),
  };
}
