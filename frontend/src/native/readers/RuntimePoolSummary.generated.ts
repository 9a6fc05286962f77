// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimePoolSummary } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readRuntimePoolSummary(value: unknown): RuntimePoolSummary {
  const o = fieldsOf(value);
  return {
    totalRuntimes: readNumberOr(o.totalRuntimes, 0),
    acquiredRuntimes: readNumberOr(o.acquiredRuntimes, 0),
    streamingRuntimes: readNumberOr(o.streamingRuntimes, 0),
    gracefulIdleRuntimes: readNumberOr(o.gracefulIdleRuntimes, 0),
    evictableRuntimes: readNumberOr(o.evictableRuntimes, 0),
    activeWorkProtectedRuntimes: readNumberOr(o.activeWorkProtectedRuntimes, 0),
    pinnedRuntimes: readNumberOr(o.pinnedRuntimes, 0),
    codexRuntimes: readNumberOr(o.codexRuntimes, 0),
    claudeRuntimes: readNumberOr(o.claudeRuntimes, 0),
  };
}
