// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodeIntelLocation } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";
import { readCodeIntelRange } from "./CodeIntelRange.generated";

export function readCodeIntelLocation(value: unknown): CodeIntelLocation {
  const o = fieldsOf(value);
  return {
    uri: readStringOr(o.uri, ""),
    path: readStringOr(o.path, ""),
    range: readCodeIntelRange(o.range),
  };
}
