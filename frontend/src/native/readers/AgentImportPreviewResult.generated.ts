// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentImportPreviewResult } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readAgentImportPreviewItem } from "./AgentImportPreviewItem.generated";
import { readAgentImportPreviewSummary } from "./AgentImportPreviewSummary.generated";

export function readAgentImportPreviewResult(value: unknown): AgentImportPreviewResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readAgentImportPreviewItem(x), []),
    summary: readAgentImportPreviewSummary(o.summary),
  };
}
