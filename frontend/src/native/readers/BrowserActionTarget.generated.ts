// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionTarget } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readStringOr } from "./fields.generated";
import { readBrowserElementBounds } from "./BrowserElementBounds.generated";

export function readBrowserActionTarget(value: unknown): BrowserActionTarget {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    kind: readStringOr(o.kind, ""),
    label: readStringOr(o.label, ""),
    accessibleName: readStringOr(o.accessibleName, null),
    text: readStringOr(o.text, null),
    href: readStringOr(o.href, null),
    placeholder: readStringOr(o.placeholder, null),
    valuePreview: readStringOr(o.valuePreview, null),
    disabled: readBooleanOr(o.disabled, false),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
    bounds: (isFields(o.bounds) ? readBrowserElementBounds(o.bounds) : null),
  };
}
