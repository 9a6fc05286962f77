// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodeIntelRange } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readCodeIntelPosition } from "./CodeIntelPosition.generated";

export function readCodeIntelRange(value: unknown): CodeIntelRange {
  const o = fieldsOf(value);
  return {
    start: readCodeIntelPosition(o.start),
    end: readCodeIntelPosition(o.end),
  };
}
