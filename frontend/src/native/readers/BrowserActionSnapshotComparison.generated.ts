// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionSnapshotComparison } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readBrowserActionSnapshotComparison(value: unknown): BrowserActionSnapshotComparison {
  const o = fieldsOf(value);
  return {
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    state: readStringOr(o.state, ""),
    diagnostics: readListOr(o.diagnostics, (x) => readStringOr(x, ""), []),
  };
}
