// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMapRelationshipReadError } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readProjectMapRelationshipReadError(value: unknown): ProjectMapRelationshipReadError {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    message: readStringOr(o.message, ""),
  };
}
