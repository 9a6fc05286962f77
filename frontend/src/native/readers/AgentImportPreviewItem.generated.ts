// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentImportPreviewItem } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";
import { readAgentConfig } from "./AgentConfig.generated";

export function readAgentImportPreviewItem(value: unknown): AgentImportPreviewItem {
  const o = fieldsOf(value);
  return {
    data: readAgentConfig(o.data),
    status: readStringOr(o.status, ""),
    conflict: readBooleanOr(o.conflict, false),
  };
}
