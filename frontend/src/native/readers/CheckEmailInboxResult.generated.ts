// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CheckEmailInboxResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readCheckEmailInboxResult(value: unknown): CheckEmailInboxResult {
  const o = fieldsOf(value);
  return {
    checkedAt: readStringOr(o.checkedAt, ""),
    readOnly: readBooleanOr(o.readOnly, true),
    scannedCount: readNumberOr(o.scannedCount, 0),
    acceptedCount: readNumberOr(o.acceptedCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    rejectedCount: readNumberOr(o.rejectedCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    duplicateCount: readNumberOr(o.duplicateCount, 0),
  };
}
