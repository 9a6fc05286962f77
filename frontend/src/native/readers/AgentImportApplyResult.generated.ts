// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentImportApplyResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readAgentImportApplyResult(value: unknown): AgentImportApplyResult {
  const o = fieldsOf(value);
  return {
    success: readBooleanOr(o.success, true),
    imported: readNumberOr(o.imported, 0),
    updated: readNumberOr(o.updated, 0),
    skipped: readNumberOr(o.skipped, 0),
    errors: readListOr(o.errors, (x) => readStringOr(x, ""), []),
  };
}
