// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodeIntelPosition } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readCodeIntelPosition(value: unknown): CodeIntelPosition {
  const o = fieldsOf(value);
  return {
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
  };
}
