// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DiagnosticsBundleExportResult } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readDiagnosticsBundleExportResult(value: unknown): DiagnosticsBundleExportResult {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    generatedAt: readStringOr(o.generatedAt, ""),
  };
}
