// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererWatchdogDiagnostic } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRendererWatchdogDiagnostic(value: unknown): RendererWatchdogDiagnostic {
  const o = fieldsOf(value);
  return {
    timestamp: readNumberOr(o.timestamp, 0),
    appScope: readStringOr(o.appScope, ""),
    label: readStringOr(o.label, ""),
    missedByMs: readNumberOr(o.missedByMs, 0),
    thresholdMs: readNumberOr(o.thresholdMs, 45000),
  };
}
