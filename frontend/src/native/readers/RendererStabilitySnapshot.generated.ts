// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererStabilitySnapshot } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readNativeProcessFailureRecord } from "./NativeProcessFailureRecord.generated";
import { readRendererHeartbeatStatus } from "./RendererHeartbeatStatus.generated";
import { readRendererPlatformHookSupport } from "./RendererPlatformHookSupport.generated";
import { readRendererWatchdogDiagnostic } from "./RendererWatchdogDiagnostic.generated";

export function readRendererStabilitySnapshot(value: unknown): RendererStabilitySnapshot {
  const o = fieldsOf(value);
  return {
    statuses: readListOr(o.statuses, (x) => readRendererHeartbeatStatus(x), []),
    watchdogDiagnostics: readListOr(o.watchdogDiagnostics, (x) => readRendererWatchdogDiagnostic(x), []),
    nativeProcessFailures: readListOr(o.nativeProcessFailures, (x) => readNativeProcessFailureRecord(x), []),
    nativeHookSupport: readListOr(o.nativeHookSupport, (x) => readRendererPlatformHookSupport(x), []),
  };
}
