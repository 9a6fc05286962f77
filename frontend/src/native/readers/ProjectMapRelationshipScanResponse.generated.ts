// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMapRelationshipScanResponse } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readProjectMapRelationshipScanResponse(value: unknown): ProjectMapRelationshipScanResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    scanRunId: readStringOr(o.scanRunId, ""),
    generatedAt: readStringOr(o.generatedAt, ""),
    scannedRoot: readStringOr(o.scannedRoot, ""),
    fileCount: readNumberOr(o.fileCount, 0),
    relationCount: readNumberOr(o.relationCount, 0),
    apiEndpointCount: readNumberOr(o.apiEndpointCount, 0),
    apiGroupCount: readNumberOr(o.apiGroupCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    repairIssueCount: readNumberOr(o.repairIssueCount, 0),
  };
}
