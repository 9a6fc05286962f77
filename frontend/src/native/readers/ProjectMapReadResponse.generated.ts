// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMapReadResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readProjectMapReadResponse(value: unknown): ProjectMapReadResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    exists: readBooleanOr(o.exists, false),
    manifest: o.manifest,
    profile: o.profile,
    lenses: o.lenses,
    lensNodes: (o.lensNodes === undefined ? {} : o.lensNodes),
    viewState: o.viewState,
    settings: o.settings,
    cursor: o.cursor,
    processed: o.processed,
    candidates: (o.candidates === undefined ? {} : o.candidates),
    evidence: (o.evidence === undefined ? {} : o.evidence),
    runs: (o.runs === undefined ? {} : o.runs),
    diagrams: o.diagrams,
    relations: o.relations,
  };
}
