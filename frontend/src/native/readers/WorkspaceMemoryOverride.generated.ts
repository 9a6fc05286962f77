// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceMemoryOverride } from "../commands.generated";
import { fieldsOf, readBooleanOr } from "./fields.generated";

export function readWorkspaceMemoryOverride(value: unknown): WorkspaceMemoryOverride {
  const o = fieldsOf(value);
  return {
    autoEnabled: readBooleanOr(o.autoEnabled, null),
  };
}
