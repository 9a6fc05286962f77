// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserNoiseDiagnostic } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserNoiseDiagnostic(value: unknown): BrowserNoiseDiagnostic {
  const o = fieldsOf(value);
  return {
    diagnosticId: readStringOr(o.diagnosticId, ""),
    kind: readStringOr(o.kind, ""),
    severity: readStringOr(o.severity, ""),
    message: readStringOr(o.message, ""),
    score: readNumberOr(o.score, 0),
  };
}
