// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspacePreviewHandleResponse } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspacePreviewHandleResponse(value: unknown): WorkspacePreviewHandleResponse {
  const o = fieldsOf(value);
  return {
    absolutePath: readStringOr(o.absolutePath, ""),
    byteLength: readNumberOr(o.byteLength, 0),
    extension: readStringOr(o.extension, null),
  };
}
