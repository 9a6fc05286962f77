// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeForkThread } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readClaudeForkThread(value: unknown): ClaudeForkThread {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
  };
}
