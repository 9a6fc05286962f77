// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectionScopeKind, WorkspaceSessionProjectionSummary } from "../commands.generated";
import { fieldsOf, readListOr, readMapOr, readNumberOr, readStringOr } from "./fields.generated";
import { readWorkspaceSessionCatalogSourceStatus } from "./WorkspaceSessionCatalogSourceStatus.generated";

const projectionScopeKindValues: ReadonlySet<unknown> = new Set(["project", "worktree"]);

export function readWorkspaceSessionProjectionSummary(value: unknown): WorkspaceSessionProjectionSummary {
  const o = fieldsOf(value);
  const out: WorkspaceSessionProjectionSummary = {
    scopeKind: (projectionScopeKindValues.has(o.scopeKind) ? (o.scopeKind as ProjectionScopeKind) : "project"),
    ownerWorkspaceIds: readListOr(o.ownerWorkspaceIds, (x) => readStringOr(x, ""), []),
    activeTotal: readNumberOr(o.activeTotal, 0),
    archivedTotal: readNumberOr(o.archivedTotal, 0),
    allTotal: readNumberOr(o.allTotal, 0),
    filteredTotal: readNumberOr(o.filteredTotal, 0),
    unassignedFolderCount: readNumberOr(o.unassignedFolderCount, 0),
  };
  {
    const x = readMapOr(o.folderCountsById, (x) => readNumberOr(x, 0), undefined);
    if (x !== undefined && x !== null) out.folderCountsById = x;
  }
  {
    const x = readListOr(o.partialSources, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.partialSources = x;
  }
  {
    const x = readListOr(o.sourceStatuses, (x) => readWorkspaceSessionCatalogSourceStatus(x), undefined);
    if (x !== undefined && x !== null) out.sourceStatuses = x;
  }
  return out;
}
