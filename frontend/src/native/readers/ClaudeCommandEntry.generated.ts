// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeCommandEntry } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readClaudeCommandEntry(value: unknown): ClaudeCommandEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    source: readStringOr(o.source, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
    content: readStringOr(o.content, ""),
  };
}
