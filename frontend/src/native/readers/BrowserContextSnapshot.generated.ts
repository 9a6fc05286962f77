// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserContextSnapshot, BrowserSnapshotFreshness } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readBrowserCodeCandidate } from "./BrowserCodeCandidate.generated";
import { readBrowserContextSnapshotDiagnostics } from "./BrowserContextSnapshotDiagnostics.generated";
import { readBrowserContextSnapshotEvidence } from "./BrowserContextSnapshotEvidence.generated";
import { readBrowserContextSnapshotPage } from "./BrowserContextSnapshotPage.generated";
import { readBrowserPrivacyReport } from "./BrowserPrivacyReport.generated";
import { readBrowserSnapshotBudget } from "./BrowserSnapshotBudget.generated";
import { readBrowserSnapshotSource } from "./BrowserSnapshotSource.generated";
import { readBrowserViewportState } from "./BrowserViewportState.generated";

const browserSnapshotFreshnessValues: ReadonlySet<unknown> = new Set(["fresh", "stale", "expired", "degraded"]);

export function readBrowserContextSnapshot(value: unknown): BrowserContextSnapshot {
  const o = fieldsOf(value);
  return {
    snapshotId: readStringOr(o.snapshotId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    capturedAt: readNumberOr(o.capturedAt, 0),
    freshness: (browserSnapshotFreshnessValues.has(o.freshness) ? (o.freshness as BrowserSnapshotFreshness) : "fresh"),
    source: readBrowserSnapshotSource(o.source),
    viewport: readBrowserViewportState(o.viewport),
    page: readBrowserContextSnapshotPage(o.page),
    codeCandidates: readListOr(o.codeCandidates, (x) => readBrowserCodeCandidate(x), []),
    diagnostics: readBrowserContextSnapshotDiagnostics(o.diagnostics),
    evidence: readBrowserContextSnapshotEvidence(o.evidence),
    omittedCapabilities: readListOr(o.omittedCapabilities, (x) => readStringOr(x, ""), []),
    privacy: readBrowserPrivacyReport(o.privacy),
    budget: readBrowserSnapshotBudget(o.budget),
    availability: readStringOr(o.availability, ""),
  };
}
