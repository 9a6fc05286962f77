// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserAgentFeaturePhase, BrowserSession, BrowserSessionStatus } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readBrowserPlatformCapability } from "./BrowserPlatformCapability.generated";

const browserAgentFeaturePhaseValues: ReadonlySet<unknown> = new Set(["disabled", "read_only_snapshot", "safe_navigation", "targeted_element_actions", "form_submit", "full_agent"]);
const browserSessionStatusValues: ReadonlySet<unknown> = new Set(["idle", "loading", "ready", "blocked", "failed", "closed", "unsupported"]);

export function readBrowserSession(value: unknown): BrowserSession {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    label: readStringOr(o.label, ""),
    url: readStringOr(o.url, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, ""),
    origin: readStringOr(o.origin, null),
    title: readStringOr(o.title, null),
    faviconRef: readStringOr(o.faviconRef, null),
    status: (browserSessionStatusValues.has(o.status) ? (o.status as BrowserSessionStatus) : "loading"),
    featurePhase: (browserAgentFeaturePhaseValues.has(o.featurePhase) ? (o.featurePhase as BrowserAgentFeaturePhase) : "read_only_snapshot"),
    platformCapability: readBrowserPlatformCapability(o.platformCapability),
    linkedThreadId: readStringOr(o.linkedThreadId, null),
    linkedTaskRunId: readStringOr(o.linkedTaskRunId, null),
    linkedOrchestrationTaskId: readStringOr(o.linkedOrchestrationTaskId, null),
    lastSnapshotId: readStringOr(o.lastSnapshotId, null),
    lastActionId: readStringOr(o.lastActionId, null),
    errorCode: readStringOr(o.errorCode, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    lastActivatedAt: readNumberOr(o.lastActivatedAt, 0),
    closedAt: readNumberOr(o.closedAt, null),
  };
}
