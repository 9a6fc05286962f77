// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { PendingServerRequest } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readPendingServerRequest(value: unknown): PendingServerRequest {
  const o = fieldsOf(value);
  return {
    id: o.id,
    method: readStringOr(o.method, ""),
    params: o.params,
  };
}
