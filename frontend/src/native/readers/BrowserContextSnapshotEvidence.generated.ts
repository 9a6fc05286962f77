// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserContextSnapshotEvidence } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readBrowserContextSnapshotEvidence(value: unknown): BrowserContextSnapshotEvidence {
  const o = fieldsOf(value);
  return {
    screenshotRef: readStringOr(o.screenshotRef, null),
    htmlExcerptRef: readStringOr(o.htmlExcerptRef, null),
  };
}
