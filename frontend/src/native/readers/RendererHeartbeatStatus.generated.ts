// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererHeartbeatStatus } from "../commands.generated";
import { fieldsOf, isFields, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readRendererHeartbeatRecord } from "./RendererHeartbeatRecord.generated";
import { readRendererPlatformHookSupport } from "./RendererPlatformHookSupport.generated";

export function readRendererHeartbeatStatus(value: unknown): RendererHeartbeatStatus {
  const o = fieldsOf(value);
  return {
    appScope: readStringOr(o.appScope, ""),
    classification: readStringOr(o.classification, ""),
    thresholdMs: readNumberOr(o.thresholdMs, 45000),
    missedByMs: readNumberOr(o.missedByMs, null),
    latest: (isFields(o.latest) ? readRendererHeartbeatRecord(o.latest) : null),
    nativeHookSupport: readListOr(o.nativeHookSupport, (x) => readRendererPlatformHookSupport(x), []),
  };
}
