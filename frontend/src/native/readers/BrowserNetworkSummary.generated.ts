// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserNetworkSummary } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr } from "./fields.generated";

export function readBrowserNetworkSummary(value: unknown): BrowserNetworkSummary {
  const o = fieldsOf(value);
  return {
    requestCount: readNumberOr(o.requestCount, 0),
    failedRequestCount: readNumberOr(o.failedRequestCount, 0),
    blockedRequestCount: readNumberOr(o.blockedRequestCount, 0),
    mainDocumentStatus: readNumberOr(o.mainDocumentStatus, null),
    slowRequestCount: readNumberOr(o.slowRequestCount, null),
    redacted: readBooleanOr(o.redacted, false),
  };
}
