// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserFormSummary } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readBrowserActionTarget } from "./BrowserActionTarget.generated";

export function readBrowserFormSummary(value: unknown): BrowserFormSummary {
  const o = fieldsOf(value);
  return {
    formId: readStringOr(o.formId, ""),
    label: readStringOr(o.label, ""),
    method: readStringOr(o.method, null),
    actionOrigin: readStringOr(o.actionOrigin, null),
    fields: readListOr(o.fields, (x) => readBrowserActionTarget(x), []),
    submitTargets: readListOr(o.submitTargets, (x) => readBrowserActionTarget(x), []),
    sensitive: readBooleanOr(o.sensitive, false),
  };
}
