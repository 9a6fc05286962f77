// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { McpServerRow } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readMcpServerRow(value: unknown): McpServerRow {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    enabled: readBooleanOr(o.enabled, false),
    status: readStringOr(o.status, null),
    permissionHint: readStringOr(o.permissionHint, null),
  };
}
