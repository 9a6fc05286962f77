// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeMcpStatus } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readOpenCodeMcpStatus(value: unknown): OpenCodeMcpStatus {
  const o = fieldsOf(value);
  return {
    text: readStringOr(o.text, ""),
  };
}
