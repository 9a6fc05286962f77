// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserTextNode } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserTextNode(value: unknown): BrowserTextNode {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    role: readStringOr(o.role, ""),
    level: readNumberOr(o.level, null),
    text: readStringOr(o.text, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}
