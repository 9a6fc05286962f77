// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ModelInfo } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readModelInfo(value: unknown): ModelInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    model: readStringOr(o.model, ""),
    displayName: readStringOr(o.displayName, ""),
    isDefault: readBooleanOr(o.isDefault, false),
    description: readStringOr(o.description, ""),
    source: readStringOr(o.source, "unknown"),
  };
}
