// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererHeartbeatPressureSnapshot, RendererSupportState } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

const rendererSupportStateValues: ReadonlySet<unknown> = new Set(["supported", "unsupported", "not-implemented"]);

export function readRendererHeartbeatPressureSnapshot(value: unknown): RendererHeartbeatPressureSnapshot {
  const o = fieldsOf(value);
  return {
    activeEngineCount: readNumberOr(o.activeEngineCount, null),
    activeStreamingTurnCount: readNumberOr(o.activeStreamingTurnCount, null),
    helperProcessCount: readNumberOr(o.helperProcessCount, null),
    memorySupportState: (rendererSupportStateValues.has(o.memorySupportState) ? (o.memorySupportState as RendererSupportState) : "unsupported"),
    usedJsHeapSize: readNumberOr(o.usedJsHeapSize, null),
    totalJsHeapSize: readNumberOr(o.totalJsHeapSize, null),
    jsHeapSizeLimit: readNumberOr(o.jsHeapSizeLimit, null),
    longTaskSupportState: (rendererSupportStateValues.has(o.longTaskSupportState) ? (o.longTaskSupportState as RendererSupportState) : "unsupported"),
    recoveryAttemptCount: readNumberOr(o.recoveryAttemptCount, 0),
  };
}
