// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserSnapshotBudget } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr } from "./fields.generated";

export function readBrowserSnapshotBudget(value: unknown): BrowserSnapshotBudget {
  const o = fieldsOf(value);
  return {
    charLimit: readNumberOr(o.charLimit, 0),
    visibleTextLimit: readNumberOr(o.visibleTextLimit, 0),
    elementLimit: readNumberOr(o.elementLimit, 0),
    formFieldLimit: readNumberOr(o.formFieldLimit, 0),
    diagnosticLimit: readNumberOr(o.diagnosticLimit, 0),
    tokenEstimate: readNumberOr(o.tokenEstimate, null),
    truncated: readBooleanOr(o.truncated, false),
    omittedElementCount: readNumberOr(o.omittedElementCount, 0),
  };
}
