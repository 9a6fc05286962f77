// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionCatalogDiagnostic } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceSessionCatalogDiagnostic(value: unknown): WorkspaceSessionCatalogDiagnostic {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogDiagnostic = {
    engine: readStringOr(o.engine, ""),
    code: readStringOr(o.code, ""),
    reason: readStringOr(o.reason, ""),
  };
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = readStringOr(o.physicalLocator, undefined);
    if (x !== undefined && x !== null) out.physicalLocator = x;
  }
  {
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readNumberOr(o.candidateCount, undefined);
    if (x !== undefined && x !== null) out.candidateCount = x;
  }
  return out;
}
