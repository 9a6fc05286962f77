// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMapRelationshipReadResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readProjectMapRelationshipReadError } from "./ProjectMapRelationshipReadError.generated";

export function readProjectMapRelationshipReadResponse(value: unknown): ProjectMapRelationshipReadResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    exists: readBooleanOr(o.exists, false),
    manifest: o.manifest,
    profile: o.profile,
    run: o.run,
    scan: o.scan,
    filesManifest: o.filesManifest,
    files: o.files,
    relations: o.relations,
    relationsByFile: o.relationsByFile,
    relationsByType: o.relationsByType,
    symbols: o.symbols,
    modules: o.modules,
    impact: o.impact,
    contextPack: o.contextPack,
    apiContracts: o.apiContracts,
    stale: o.stale,
    repair: o.repair,
    readErrors: readListOr(o.readErrors, (x) => readProjectMapRelationshipReadError(x), []),
  };
}
