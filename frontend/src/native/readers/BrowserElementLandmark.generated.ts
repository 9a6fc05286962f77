// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserElementLandmark } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readStringOr } from "./fields.generated";
import { readBrowserElementBounds } from "./BrowserElementBounds.generated";

export function readBrowserElementLandmark(value: unknown): BrowserElementLandmark {
  const o = fieldsOf(value);
  return {
    landmarkId: readStringOr(o.landmarkId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, null),
    selectorHint: readStringOr(o.selectorHint, null),
    href: readStringOr(o.href, null),
    placeholder: readStringOr(o.placeholder, null),
    enabled: readBooleanOr(o.enabled, false),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
    bounds: (isFields(o.bounds) ? readBrowserElementBounds(o.bounds) : null),
  };
}
