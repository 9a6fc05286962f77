// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserSessionCleanupResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readBrowserSessionCleanupResult(value: unknown): BrowserSessionCleanupResult {
  const o = fieldsOf(value);
  return {
    removedSessionIds: readListOr(o.removedSessionIds, (x) => readStringOr(x, ""), []),
    retainedSessionCount: readNumberOr(o.retainedSessionCount, 0),
  };
}
