// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ExternalSpecFileResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readExternalSpecFileResponse(value: unknown): ExternalSpecFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}
