// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionCatalogPage } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readWorkspaceSessionCatalogEntry } from "./WorkspaceSessionCatalogEntry.generated";
import { readWorkspaceSessionCatalogSourceStatus } from "./WorkspaceSessionCatalogSourceStatus.generated";

export function readWorkspaceSessionCatalogPage(value: unknown): WorkspaceSessionCatalogPage {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogPage = {
    data: readListOr(o.data, (x) => readWorkspaceSessionCatalogEntry(x), []),
    effectiveLimit: readNumberOr(o.effectiveLimit, 50),
    limitCapped: readBooleanOr(o.limitCapped, false),
  };
  {
    const x = readStringOr(o.nextCursor, undefined);
    if (x !== undefined && x !== null) out.nextCursor = x;
  }
  {
    const x = readNumberOr(o.requestedLimit, undefined);
    if (x !== undefined && x !== null) out.requestedLimit = x;
  }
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
