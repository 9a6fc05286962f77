// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryHealthCounts } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readProjectMemoryHealthCounts(value: unknown): ProjectMemoryHealthCounts {
  const o = fieldsOf(value);
  return {
    complete: readNumberOr(o.complete, 0),
    inputOnly: readNumberOr(o.inputOnly, 0),
    assistantOnly: readNumberOr(o.assistantOnly, 0),
    pendingFusion: readNumberOr(o.pendingFusion, 0),
    captureFailed: readNumberOr(o.captureFailed, 0),
  };
}
