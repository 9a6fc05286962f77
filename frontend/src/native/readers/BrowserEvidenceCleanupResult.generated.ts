// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserEvidenceCleanupResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserEvidenceCleanupResult(value: unknown): BrowserEvidenceCleanupResult {
  const o = fieldsOf(value);
  return {
    removedEvidenceIds: readListOr(o.removedEvidenceIds, (x) => readStringOr(x, ""), []),
    retainedEvidenceCount: readNumberOr(o.retainedEvidenceCount, 0),
  };
}
