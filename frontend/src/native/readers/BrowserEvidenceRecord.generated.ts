// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserEvidenceRecord, BrowserSnapshotFreshness } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readBrowserCodeCandidate } from "./BrowserCodeCandidate.generated";
import { readBrowserDiagnostic } from "./BrowserDiagnostic.generated";
import { readBrowserPrivacyReport } from "./BrowserPrivacyReport.generated";

const browserSnapshotFreshnessValues: ReadonlySet<unknown> = new Set(["fresh", "stale", "expired", "degraded"]);

export function readBrowserEvidenceRecord(value: unknown): BrowserEvidenceRecord {
  const o = fieldsOf(value);
  return {
    evidenceId: readStringOr(o.evidenceId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    snapshotId: readStringOr(o.snapshotId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    url: readStringOr(o.url, ""),
    title: readStringOr(o.title, null),
    capturedAt: readNumberOr(o.capturedAt, 0),
    expiresAt: readNumberOr(o.expiresAt, 0),
    state: readStringOr(o.state, ""),
    summary: readStringOr(o.summary, ""),
    privacy: readBrowserPrivacyReport(o.privacy),
    freshness: (browserSnapshotFreshnessValues.has(o.freshness) ? (o.freshness as BrowserSnapshotFreshness) : "fresh"),
    diagnostics: readListOr(o.diagnostics, (x) => readBrowserDiagnostic(x), []),
    codeCandidates: readListOr(o.codeCandidates, (x) => readBrowserCodeCandidate(x), []),
  };
}
