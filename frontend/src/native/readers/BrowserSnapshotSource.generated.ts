// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserSnapshotSource } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readBrowserSnapshotSource(value: unknown): BrowserSnapshotSource {
  const o = fieldsOf(value);
  return {
    url: readStringOr(o.url, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, ""),
    origin: readStringOr(o.origin, null),
    title: readStringOr(o.title, null),
    tabLabel: readStringOr(o.tabLabel, ""),
    captureReason: readStringOr(o.captureReason, ""),
    workspaceLocalAllowed: readBooleanOr(o.workspaceLocalAllowed, false),
  };
}
