// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserLandmark } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readBrowserLandmark(value: unknown): BrowserLandmark {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, null),
  };
}
