// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserContextSnapshotDiagnostics } from "../commands.generated";
import { fieldsOf, isFields, readListOr } from "./fields.generated";
import { readBrowserDiagnostic } from "./BrowserDiagnostic.generated";
import { readBrowserNetworkSummary } from "./BrowserNetworkSummary.generated";

export function readBrowserContextSnapshotDiagnostics(value: unknown): BrowserContextSnapshotDiagnostics {
  const o = fieldsOf(value);
  return {
    console: readListOr(o.console, (x) => readBrowserDiagnostic(x), []),
    network: (isFields(o.network) ? readBrowserNetworkSummary(o.network) : null),
    captureWarnings: readListOr(o.captureWarnings, (x) => readBrowserDiagnostic(x), []),
  };
}
