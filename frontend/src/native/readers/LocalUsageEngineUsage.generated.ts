// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageEngineUsage } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageEngineUsage(value: unknown): LocalUsageEngineUsage {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, ""),
    count: readNumberOr(o.count, 0),
  };
}
