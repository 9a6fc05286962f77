// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentSetSelectedResult } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr } from "./fields.generated";
import { readAgentConfig } from "./AgentConfig.generated";

export function readAgentSetSelectedResult(value: unknown): AgentSetSelectedResult {
  const o = fieldsOf(value);
  return {
    success: readBooleanOr(o.success, true),
    agent: (isFields(o.agent) ? readAgentConfig(o.agent) : null),
  };
}
