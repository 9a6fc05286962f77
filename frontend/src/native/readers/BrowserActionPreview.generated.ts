// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionPreview } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";
import { readBrowserActionGateResolution } from "./BrowserActionGateResolution.generated";

export function readBrowserActionPreview(value: unknown): BrowserActionPreview {
  const o = fieldsOf(value);
  return {
    actionId: readStringOr(o.actionId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    action: readStringOr(o.action, ""),
    targetId: readStringOr(o.targetId, null),
    targetDescription: readStringOr(o.targetDescription, null),
    valuePreview: readStringOr(o.valuePreview, null),
    reason: readStringOr(o.reason, ""),
    riskLevel: readStringOr(o.riskLevel, ""),
    requiresUserConfirmation: readBooleanOr(o.requiresUserConfirmation, true),
    blockedByDefault: readBooleanOr(o.blockedByDefault, true),
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    expectedEffect: readStringOr(o.expectedEffect, ""),
    privacyNotice: readStringOr(o.privacyNotice, ""),
    gate: readBrowserActionGateResolution(o.gate),
  };
}
