// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserSessionStatus, BrowserWebviewEvent } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

const browserSessionStatusValues: ReadonlySet<unknown> = new Set(["idle", "loading", "ready", "blocked", "failed", "closed", "unsupported"]);

export function readBrowserWebviewEvent(value: unknown): BrowserWebviewEvent {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    label: readStringOr(o.label, ""),
    url: readStringOr(o.url, null),
    title: readStringOr(o.title, null),
    status: (browserSessionStatusValues.has(o.status) ? (o.status as BrowserSessionStatus) : "idle"),
    occurredAt: readNumberOr(o.occurredAt, 0),
    errorCode: readStringOr(o.errorCode, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
  };
}
