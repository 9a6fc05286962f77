// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageDailyCodeChange } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageDailyCodeChange(value: unknown): LocalUsageDailyCodeChange {
  const o = fieldsOf(value);
  return {
    date: readStringOr(o.date, ""),
    modifiedLines: readNumberOr(o.modifiedLines, 0),
  };
}
