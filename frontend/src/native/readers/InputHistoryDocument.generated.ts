// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { InputHistoryDocument } from "../commands.generated";
import { fieldsOf, readListOr, readMapOr, readNumberOr, readStringOr } from "./fields.generated";

export function readInputHistoryDocument(value: unknown): InputHistoryDocument {
  const o = fieldsOf(value);
  return {
    counts: readMapOr(o.counts, (x) => readNumberOr(x, 0), {}),
    items: readListOr(o.items, (x) => readStringOr(x, ""), []),
  };
}
