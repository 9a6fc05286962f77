// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeCommandEntry } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readOpenCodeCommandEntry(value: unknown): OpenCodeCommandEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
  };
}
