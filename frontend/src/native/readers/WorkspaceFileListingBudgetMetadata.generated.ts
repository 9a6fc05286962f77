// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ScanCacheState, WorkspaceFileListingBudgetMetadata, WorkspaceScanState } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

const scanCacheStateValues: ReadonlySet<unknown> = new Set(["hit", "miss", "invalidated", "unsupported"]);
const workspaceScanStateValues: ReadonlySet<unknown> = new Set(["complete", "partial"]);

export function readWorkspaceFileListingBudgetMetadata(value: unknown): WorkspaceFileListingBudgetMetadata {
  const o = fieldsOf(value);
  return {
    depth: readNumberOr(o.depth, null),
    maxEntries: readNumberOr(o.maxEntries, 0),
    returnedEntries: readNumberOr(o.returnedEntries, 0),
    payloadBytes: readNumberOr(o.payloadBytes, 0),
    sourceVersion: readStringOr(o.sourceVersion, ""),
    scanState: (workspaceScanStateValues.has(o.scanState) ? (o.scanState as WorkspaceScanState) : "complete"),
    limitHit: readBooleanOr(o.limitHit, false),
    cacheState: (scanCacheStateValues.has(o.cacheState) ? (o.cacheState as ScanCacheState) : "unsupported"),
    requestedPath: readStringOr(o.requestedPath, null),
    partial: readBooleanOr(o.partial, false),
    pageCursor: readStringOr(o.pageCursor, null),
  };
}
