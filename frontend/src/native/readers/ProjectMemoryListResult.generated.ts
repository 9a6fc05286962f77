// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryListResult } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr } from "./fields.generated";
import { readProjectMemoryItem } from "./ProjectMemoryItem.generated";

export function readProjectMemoryListResult(value: unknown): ProjectMemoryListResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readProjectMemoryItem(x), []),
    total: readNumberOr(o.total, 0),
  };
}
