// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceFileResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readWorkspaceFileResponse(value: unknown): WorkspaceFileResponse {
  const o = fieldsOf(value);
  return {
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}
