// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionSourceCacheMetrics } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readWorkspaceSessionSourceCacheMetrics(value: unknown): WorkspaceSessionSourceCacheMetrics {
  const o = fieldsOf(value);
  return {
    hits: readNumberOr(o.hits, 0),
    misses: readNumberOr(o.misses, 0),
    stale: readNumberOr(o.stale, 0),
    rebuilds: readNumberOr(o.rebuilds, 0),
    failures: readNumberOr(o.failures, 0),
  };
}
