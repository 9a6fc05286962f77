// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserPrimaryContent } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserPrimaryContent(value: unknown): BrowserPrimaryContent {
  const o = fieldsOf(value);
  return {
    text: readStringOr(o.text, ""),
    source: readStringOr(o.source, ""),
    score: readNumberOr(o.score, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}
