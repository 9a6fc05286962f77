// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserProviderRouteDecision } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readBrowserProviderRouteDecision(value: unknown): BrowserProviderRouteDecision {
  const o = fieldsOf(value);
  return {
    requestedCapability: readStringOr(o.requestedCapability, ""),
    selectedProvider: readStringOr(o.selectedProvider, ""),
    reason: readStringOr(o.reason, ""),
    userOverride: readBooleanOr(o.userOverride, false),
    fallbackUsed: readBooleanOr(o.fallbackUsed, false),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}
