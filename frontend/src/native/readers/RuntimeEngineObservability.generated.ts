// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimeEngineObservability } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRuntimeEngineObservability(value: unknown): RuntimeEngineObservability {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, ""),
    sessionCount: readNumberOr(o.sessionCount, 0),
    trackedRootProcesses: readNumberOr(o.trackedRootProcesses, 0),
    trackedTotalProcesses: readNumberOr(o.trackedTotalProcesses, 0),
    trackedNodeProcesses: readNumberOr(o.trackedNodeProcesses, 0),
    hostManagedRootProcesses: readNumberOr(o.hostManagedRootProcesses, 0),
    hostUnmanagedRootProcesses: readNumberOr(o.hostUnmanagedRootProcesses, 0),
    externalRootProcesses: readNumberOr(o.externalRootProcesses, 0),
    hostUnmanagedTotalProcesses: readNumberOr(o.hostUnmanagedTotalProcesses, 0),
    externalTotalProcesses: readNumberOr(o.externalTotalProcesses, 0),
  };
}
