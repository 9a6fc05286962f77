// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OrgConfigFileResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readOrgConfigFileResponse(value: unknown): OrgConfigFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
  };
}
