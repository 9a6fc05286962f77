// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionAuditEntry } from "../commands.generated";
import { fieldsOf, isFields, readNumberOr, readStringOr } from "./fields.generated";
import { readBrowserActionSnapshotComparison } from "./BrowserActionSnapshotComparison.generated";

export function readBrowserActionAuditEntry(value: unknown): BrowserActionAuditEntry {
  const o = fieldsOf(value);
  return {
    actionId: readStringOr(o.actionId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    requestedAt: readNumberOr(o.requestedAt, 0),
    completedAt: readNumberOr(o.completedAt, null),
    action: readStringOr(o.action, ""),
    targetDescription: readStringOr(o.targetDescription, null),
    outcome: readStringOr(o.outcome, ""),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    comparison: (isFields(o.comparison) ? readBrowserActionSnapshotComparison(o.comparison) : null),
  };
}
