// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionResult } from "../commands.generated";
import { fieldsOf, isFields, readStringOr } from "./fields.generated";
import { readBrowserActionAuditEntry } from "./BrowserActionAuditEntry.generated";
import { readBrowserActionPreview } from "./BrowserActionPreview.generated";

export function readBrowserActionResult(value: unknown): BrowserActionResult {
  const o = fieldsOf(value);
  return {
    outcome: readStringOr(o.outcome, ""),
    auditEntry: readBrowserActionAuditEntry(o.auditEntry),
    preview: (isFields(o.preview) ? readBrowserActionPreview(o.preview) : null),
  };
}
