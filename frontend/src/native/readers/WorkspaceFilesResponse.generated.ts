// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceFilesResponse, WorkspaceScanState } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readPayloadBudgetMetadata } from "./PayloadBudgetMetadata.generated";
import { readWorkspaceDirectoryEntry } from "./WorkspaceDirectoryEntry.generated";
import { readWorkspaceFileListingBudgetMetadata } from "./WorkspaceFileListingBudgetMetadata.generated";

const workspaceScanStateValues: ReadonlySet<unknown> = new Set(["complete", "partial"]);

export function readWorkspaceFilesResponse(value: unknown): WorkspaceFilesResponse {
  const o = fieldsOf(value);
  const out: WorkspaceFilesResponse = {
    files: readListOr(o.files, (x) => readStringOr(x, ""), []),
    directories: readListOr(o.directories, (x) => readStringOr(x, ""), []),
    gitignored_files: readListOr(o.gitignored_files, (x) => readStringOr(x, ""), []),
    gitignored_directories: readListOr(o.gitignored_directories, (x) => readStringOr(x, ""), []),
    scan_state: (workspaceScanStateValues.has(o.scan_state) ? (o.scan_state as WorkspaceScanState) : "complete"),
    limit_hit: readBooleanOr(o.limit_hit, false),
    directory_entries: readListOr(o.directory_entries, (x) => readWorkspaceDirectoryEntry(x), []),
  };
  {
    const x = (isFields(o.listingBudget) ? readWorkspaceFileListingBudgetMetadata(o.listingBudget) : undefined);
    if (x !== undefined && x !== null) out.listingBudget = x;
  }
  {
    const x = readStringOr(o.sourceVersion, undefined);
    if (x !== undefined && x !== null) out.sourceVersion = x;
  }
  {
    const x = (isFields(o.payloadBudget) ? readPayloadBudgetMetadata(o.payloadBudget) : undefined);
    if (x !== undefined && x !== null) out.payloadBudget = x;
  }
  return out;
}
