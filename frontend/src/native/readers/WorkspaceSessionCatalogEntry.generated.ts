// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SourceCompleteness, WorkspaceSessionCatalogEntry } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";
import { readAutoSessionMetadata } from "./AutoSessionMetadata.generated";

const sourceCompletenessValues: ReadonlySet<unknown> = new Set(["complete", "authoritative_empty", "partial", "degraded", "uncertain_empty"]);

export function readWorkspaceSessionCatalogEntry(value: unknown): WorkspaceSessionCatalogEntry {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogEntry = {
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    title: readStringOr(o.title, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    threadKind: readStringOr(o.threadKind, "native"),
    existsOnDisk: readBooleanOr(o.existsOnDisk, false),
  };
  {
    const x = readStringOr(o.stableSessionKey, undefined);
    if (x !== undefined && x !== null) out.stableSessionKey = x;
  }
  {
    const x = readStringOr(o.canonicalSessionId, undefined);
    if (x !== undefined && x !== null) out.canonicalSessionId = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  {
    const x = readStringOr(o.workspaceLabel, undefined);
    if (x !== undefined && x !== null) out.workspaceLabel = x;
  }
  {
    const x = readNumberOr(o.archivedAt, undefined);
    if (x !== undefined && x !== null) out.archivedAt = x;
  }
  {
    const x = readStringOr(o.source, undefined);
    if (x !== undefined && x !== null) out.source = x;
  }
  {
    const x = readStringOr(o.sourceLabel, undefined);
    if (x !== undefined && x !== null) out.sourceLabel = x;
  }
  {
    const x = readStringOr(o.providerProfileId, undefined);
    if (x !== undefined && x !== null) out.providerProfileId = x;
  }
  {
    const x = readStringOr(o.providerProfileSource, undefined);
    if (x !== undefined && x !== null) out.providerProfileSource = x;
  }
  {
    const x = readStringOr(o.providerProfileName, undefined);
    if (x !== undefined && x !== null) out.providerProfileName = x;
  }
  {
    const x = readStringOr(o.providerAvailability, undefined);
    if (x !== undefined && x !== null) out.providerAvailability = x;
  }
  {
    const x = (sourceCompletenessValues.has(o.sourceCompleteness) ? (o.sourceCompleteness as SourceCompleteness) : undefined);
    if (x !== undefined && x !== null) out.sourceCompleteness = x;
  }
  {
    const x = readStringOr(o.sourceStatusReason, undefined);
    if (x !== undefined && x !== null) out.sourceStatusReason = x;
  }
  {
    const x = readNumberOr(o.sizeBytes, undefined);
    if (x !== undefined && x !== null) out.sizeBytes = x;
  }
  {
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  {
    const x = readStringOr(o.attributionReason, undefined);
    if (x !== undefined && x !== null) out.attributionReason = x;
  }
  {
    const x = readStringOr(o.attributionConfidence, undefined);
    if (x !== undefined && x !== null) out.attributionConfidence = x;
  }
  {
    const x = readStringOr(o.matchedWorkspaceId, undefined);
    if (x !== undefined && x !== null) out.matchedWorkspaceId = x;
  }
  {
    const x = readStringOr(o.matchedWorkspaceLabel, undefined);
    if (x !== undefined && x !== null) out.matchedWorkspaceLabel = x;
  }
  {
    const x = readStringOr(o.folderId, undefined);
    if (x !== undefined && x !== null) out.folderId = x;
  }
  {
    const x = (isFields(o.autoSession) ? readAutoSessionMetadata(o.autoSession) : undefined);
    if (x !== undefined && x !== null) out.autoSession = x;
  }
  {
    const x = readStringOr(o.inconsistencyCode, undefined);
    if (x !== undefined && x !== null) out.inconsistencyCode = x;
  }
  {
    const x = readStringOr(o.deleteMode, undefined);
    if (x !== undefined && x !== null) out.deleteMode = x;
  }
  {
    const x = readStringOr(o.physicalPath, undefined);
    if (x !== undefined && x !== null) out.physicalPath = x;
  }
  {
    const x = readNumberOr(o.childrenCount, undefined);
    if (x !== undefined && x !== null) out.childrenCount = x;
  }
  return out;
}
