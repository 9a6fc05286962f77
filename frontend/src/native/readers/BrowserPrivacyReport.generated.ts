// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserPrivacyReport } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";

export function readBrowserPrivacyReport(value: unknown): BrowserPrivacyReport {
  const o = fieldsOf(value);
  return {
    redactionApplied: readBooleanOr(o.redactionApplied, false),
    redactedKinds: readListOr(o.redactedKinds, (x) => readStringOr(x, ""), []),
    omittedKinds: readListOr(o.omittedKinds, (x) => readStringOr(x, ""), []),
  };
}
