// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { TextFileResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readTextFileResponse(value: unknown): TextFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}
