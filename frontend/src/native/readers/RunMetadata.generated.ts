// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RunMetadata } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readRunMetadata(value: unknown): RunMetadata {
  const o = fieldsOf(value);
  return {
    title: readStringOr(o.title, ""),
    worktreeName: readStringOr(o.worktreeName, ""),
  };
}
