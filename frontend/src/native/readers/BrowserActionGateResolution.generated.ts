// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserActionGateResolution } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";

export function readBrowserActionGateResolution(value: unknown): BrowserActionGateResolution {
  const o = fieldsOf(value);
  return {
    allowed: readBooleanOr(o.allowed, false),
    blockedReasons: readListOr(o.blockedReasons, (x) => readStringOr(x, ""), []),
  };
}
