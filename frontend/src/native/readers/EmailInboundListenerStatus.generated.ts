// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailInboundListenerStatus } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readEmailInboundListenerStatus(value: unknown): EmailInboundListenerStatus {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    readOnly: readBooleanOr(o.readOnly, true),
    connectionState: readStringOr(o.connectionState, ""),
    lastCheckedAt: readStringOr(o.lastCheckedAt, null),
    nextCheckAt: readStringOr(o.nextCheckAt, null),
    acceptedCount: readNumberOr(o.acceptedCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    rejectedCount: readNumberOr(o.rejectedCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    pollingIntervalSeconds: readNumberOr(o.pollingIntervalSeconds, 300),
  };
}
