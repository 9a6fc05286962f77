// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AppServerEvent } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readAppServerEvent(value: unknown): AppServerEvent {
  const o = fieldsOf(value);
  return {
    workspace_id: readStringOr(o.workspace_id, ""),
    message: o.message,
  };
}
