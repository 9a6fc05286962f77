// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentImportPreviewSummary } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readAgentImportPreviewSummary(value: unknown): AgentImportPreviewSummary {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    newCount: readNumberOr(o.newCount, 0),
    updateCount: readNumberOr(o.updateCount, 0),
  };
}
