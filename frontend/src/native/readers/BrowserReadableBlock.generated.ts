// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserReadableBlock } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserReadableBlock(value: unknown): BrowserReadableBlock {
  const o = fieldsOf(value);
  return {
    blockId: readStringOr(o.blockId, ""),
    role: readStringOr(o.role, ""),
    text: readStringOr(o.text, ""),
    score: readNumberOr(o.score, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}
