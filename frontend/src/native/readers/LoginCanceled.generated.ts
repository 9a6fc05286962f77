// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LoginCanceled } from "../commands.generated";
import { fieldsOf, readBooleanOr } from "./fields.generated";

export function readLoginCanceled(value: unknown): LoginCanceled {
  const o = fieldsOf(value);
  return {
    canceled: readBooleanOr(o.canceled, false),
  };
}
