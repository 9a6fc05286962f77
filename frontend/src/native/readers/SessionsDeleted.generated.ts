// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SessionsDeleted } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readSessionDeleteResult } from "./SessionDeleteResult.generated";

export function readSessionsDeleted(value: unknown): SessionsDeleted {
  const o = fieldsOf(value);
  return {
    results: readListOr(o.results, (x) => readSessionDeleteResult(x), []),
  };
}
