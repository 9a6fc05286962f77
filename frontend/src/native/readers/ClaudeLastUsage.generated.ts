// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeLastUsage } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readClaudeLastUsage(value: unknown): ClaudeLastUsage {
  const o = fieldsOf(value);
  return {
    cache_creation_input_tokens: readNumberOr(o.cache_creation_input_tokens, 0),
    cache_read_input_tokens: readNumberOr(o.cache_read_input_tokens, 0),
    input_tokens: readNumberOr(o.input_tokens, 0),
    model: readStringOr(o.model, ""),
    output_tokens: readNumberOr(o.output_tokens, 0),
  };
}
