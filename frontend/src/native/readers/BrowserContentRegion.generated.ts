// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserContentRegion } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readBrowserContentRegion(value: unknown): BrowserContentRegion {
  const o = fieldsOf(value);
  return {
    regionId: readStringOr(o.regionId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}
