// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionArchiveEvidence } from "../commands.generated";
import { fieldsOf, readListOr, readMapOr, readNumberOr, readStringOr } from "./fields.generated";
import { readWorkspaceSessionCatalogSourceStatus } from "./WorkspaceSessionCatalogSourceStatus.generated";

export function readWorkspaceSessionArchiveEvidence(value: unknown): WorkspaceSessionArchiveEvidence {
  const o = fieldsOf(value);
  const out: WorkspaceSessionArchiveEvidence = {
    archivedAtBySessionId: readMapOr(o.archivedAtBySessionId, (x) => readNumberOr(x, 0), {}),
  };
  {
    const x = readStringOr(o.partialSource, undefined);
    if (x !== undefined && x !== null) out.partialSource = x;
  }
  {
    const x = readListOr(o.sourceStatuses, (x) => readWorkspaceSessionCatalogSourceStatus(x), undefined);
    if (x !== undefined && x !== null) out.sourceStatuses = x;
  }
  return out;
}
