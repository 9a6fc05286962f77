// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CustomPromptEntry } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readCustomPromptEntry(value: unknown): CustomPromptEntry {
  const o = fieldsOf(value);
  const out: CustomPromptEntry = {
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
    content: readStringOr(o.content, ""),
  };
  {
    const x = readStringOr(o.scope, undefined);
    if (x !== undefined && x !== null) out.scope = x;
  }
  return out;
}
