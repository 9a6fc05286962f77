// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeSessionEntry } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readOpenCodeSessionEntry(value: unknown): OpenCodeSessionEntry {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    title: readStringOr(o.title, ""),
    updatedLabel: readStringOr(o.updatedLabel, ""),
    updatedAt: readNumberOr(o.updatedAt, null),
  };
}
