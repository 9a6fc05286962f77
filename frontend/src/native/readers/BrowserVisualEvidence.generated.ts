// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserVisualEvidence } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readBrowserVisualEvidence(value: unknown): BrowserVisualEvidence {
  const o = fieldsOf(value);
  return {
    evidenceId: readStringOr(o.evidenceId, ""),
    kind: readStringOr(o.kind, ""),
    label: readStringOr(o.label, ""),
    altText: readStringOr(o.altText, null),
    srcOrigin: readStringOr(o.srcOrigin, null),
    nearbyText: readStringOr(o.nearbyText, null),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
  };
}
