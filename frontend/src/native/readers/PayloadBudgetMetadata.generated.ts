// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { PayloadBudgetMetadata, ScanCacheState } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

const scanCacheStateValues: ReadonlySet<unknown> = new Set(["hit", "miss", "invalidated", "unsupported"]);

export function readPayloadBudgetMetadata(value: unknown): PayloadBudgetMetadata {
  const o = fieldsOf(value);
  return {
    command: readStringOr(o.command, ""),
    surfaceId: readStringOr(o.surfaceId, ""),
    itemCount: readNumberOr(o.itemCount, 0),
    estimatedBytes: readNumberOr(o.estimatedBytes, 0),
    partial: readBooleanOr(o.partial, false),
    truncated: readBooleanOr(o.truncated, false),
    cacheState: (scanCacheStateValues.has(o.cacheState) ? (o.cacheState as ScanCacheState) : "unsupported"),
    evidenceClass: readStringOr(o.evidenceClass, ""),
  };
}
