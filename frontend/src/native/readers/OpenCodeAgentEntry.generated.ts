// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeAgentEntry } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readOpenCodeAgentEntry(value: unknown): OpenCodeAgentEntry {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    description: readStringOr(o.description, null),
    isPrimary: readBooleanOr(o.isPrimary, false),
  };
}
