// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClientErrorLogAppendResult } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readClientErrorLogAppendResult(value: unknown): ClientErrorLogAppendResult {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
  };
}
