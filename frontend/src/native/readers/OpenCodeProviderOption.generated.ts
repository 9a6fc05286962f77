// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeProviderOption } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readOpenCodeProviderOption(value: unknown): OpenCodeProviderOption {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    description: readStringOr(o.description, null),
    category: readStringOr(o.category, "popular"),
    recommended: readBooleanOr(o.recommended, false),
  };
}
