// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeModelResolution } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readClaudeModelResolution(value: unknown): ClaudeModelResolution {
  const o = fieldsOf(value);
  return {
    fallbackReason: readStringOr(o.fallbackReason, null),
    requestedModel: readStringOr(o.requestedModel, null),
    runtimeModel: readStringOr(o.runtimeModel, null),
    willPassToCli: readBooleanOr(o.willPassToCli, false),
  };
}
