// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AutoSessionCreatedBy, AutoSessionMetadata, AutoSessionVisibility } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

const autoSessionCreatedByValues: ReadonlySet<unknown> = new Set(["system", "user"]);
const autoSessionVisibilityValues: ReadonlySet<unknown> = new Set(["hidden", "system-auto", "user-visible"]);

export function readAutoSessionMetadata(value: unknown): AutoSessionMetadata {
  const o = fieldsOf(value);
  const out: AutoSessionMetadata = {
    sessionPurpose: readStringOr(o.sessionPurpose, ""),
    visibility: (autoSessionVisibilityValues.has(o.visibility) ? (o.visibility as AutoSessionVisibility) : "user-visible"),
    ownerFeature: readStringOr(o.ownerFeature, ""),
    createdBy: (autoSessionCreatedByValues.has(o.createdBy) ? (o.createdBy as AutoSessionCreatedBy) : "user"),
  };
  {
    const x = readBooleanOr(o.autoArchive, undefined);
    if (x !== undefined && x !== null) out.autoArchive = x;
  }
  return out;
}
