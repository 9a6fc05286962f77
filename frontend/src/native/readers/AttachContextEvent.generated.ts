// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AttachContextEvent } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readAttachContextEvent(value: unknown): AttachContextEvent {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}
