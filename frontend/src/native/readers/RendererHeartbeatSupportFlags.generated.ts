// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererHeartbeatSupportFlags, RendererSupportState } from "../commands.generated";
import { fieldsOf } from "./fields.generated";

const rendererSupportStateValues: ReadonlySet<unknown> = new Set(["supported", "unsupported", "not-implemented"]);

export function readRendererHeartbeatSupportFlags(value: unknown): RendererHeartbeatSupportFlags {
  const o = fieldsOf(value);
  return {
    nativeProcessFailureHook: (rendererSupportStateValues.has(o.nativeProcessFailureHook) ? (o.nativeProcessFailureHook as RendererSupportState) : "unsupported"),
    memory: (rendererSupportStateValues.has(o.memory) ? (o.memory as RendererSupportState) : "unsupported"),
    longTask: (rendererSupportStateValues.has(o.longTask) ? (o.longTask as RendererSupportState) : "unsupported"),
    processCount: (rendererSupportStateValues.has(o.processCount) ? (o.processCount as RendererSupportState) : "unsupported"),
  };
}
