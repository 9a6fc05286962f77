// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SourceCompleteness, WorkspaceSessionCatalogSourceStatus } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readWorkspaceSessionCatalogDiagnostic } from "./WorkspaceSessionCatalogDiagnostic.generated";
import { readWorkspaceSessionSourceCacheMetrics } from "./WorkspaceSessionSourceCacheMetrics.generated";

const sourceCompletenessValues: ReadonlySet<unknown> = new Set(["complete", "authoritative_empty", "partial", "degraded", "uncertain_empty"]);

export function readWorkspaceSessionCatalogSourceStatus(value: unknown): WorkspaceSessionCatalogSourceStatus {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogSourceStatus = {
    engine: readStringOr(o.engine, ""),
    completeness: (sourceCompletenessValues.has(o.completeness) ? (o.completeness as SourceCompleteness) : "complete"),
  };
  {
    const x = readStringOr(o.sourceKind, undefined);
    if (x !== undefined && x !== null) out.sourceKind = x;
  }
  {
    const x = readStringOr(o.reason, undefined);
    if (x !== undefined && x !== null) out.reason = x;
  }
  {
    const x = readNumberOr(o.scannedCandidates, undefined);
    if (x !== undefined && x !== null) out.scannedCandidates = x;
  }
  {
    const x = readNumberOr(o.skippedCandidates, undefined);
    if (x !== undefined && x !== null) out.skippedCandidates = x;
  }
  {
    const x = readBooleanOr(o.scanCapReached, undefined);
    if (x !== undefined && x !== null) out.scanCapReached = x;
  }
  {
    const x = readListOr(o.diagnostics, (x) => readWorkspaceSessionCatalogDiagnostic(x), undefined);
    if (x !== undefined && x !== null) out.diagnostics = x;
  }
  {
    const x = (isFields(o.cache) ? readWorkspaceSessionSourceCacheMetrics(o.cache) : undefined);
    if (x !== undefined && x !== null) out.cache = x;
  }
  return out;
}
