// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageModel } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readLocalUsageModel(value: unknown): LocalUsageModel {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, ""),
    tokens: readNumberOr(o.tokens, 0),
    sharePercent: readNumberOr(o.sharePercent, 0.0),
  };
}
