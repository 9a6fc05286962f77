// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserDiagnostic } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readBrowserDiagnostic(value: unknown): BrowserDiagnostic {
  const o = fieldsOf(value);
  return {
    diagnosticId: readStringOr(o.diagnosticId, ""),
    kind: readStringOr(o.kind, ""),
    severity: readStringOr(o.severity, ""),
    message: readStringOr(o.message, ""),
    source: readStringOr(o.source, null),
    redacted: readBooleanOr(o.redacted, false),
  };
}
