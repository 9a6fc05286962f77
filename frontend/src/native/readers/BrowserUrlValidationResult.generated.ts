// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserUrlValidationResult } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readStringOr } from "./fields.generated";
import { readBrowserDiagnostic } from "./BrowserDiagnostic.generated";

export function readBrowserUrlValidationResult(value: unknown): BrowserUrlValidationResult {
  const o = fieldsOf(value);
  return {
    rawUrl: readStringOr(o.rawUrl, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, null),
    allowed: readBooleanOr(o.allowed, false),
    blockedReason: readStringOr(o.blockedReason, null),
    diagnostic: (isFields(o.diagnostic) ? readBrowserDiagnostic(o.diagnostic) : null),
    workspaceLocalAllowed: readBooleanOr(o.workspaceLocalAllowed, false),
  };
}
