// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageTrends } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readLocalUsageTrends(value: unknown): LocalUsageTrends {
  const o = fieldsOf(value);
  return {
    sessions: readNumberOr(o.sessions, 0.0),
    cost: readNumberOr(o.cost, 0.0),
    tokens: readNumberOr(o.tokens, 0.0),
  };
}
