// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentSelectedResponse } from "../commands.generated";
import { fieldsOf, isFields, readStringOr } from "./fields.generated";
import { readAgentConfig } from "./AgentConfig.generated";

export function readAgentSelectedResponse(value: unknown): AgentSelectedResponse {
  const o = fieldsOf(value);
  return {
    selectedAgentId: readStringOr(o.selectedAgentId, null),
    agent: (isFields(o.agent) ? readAgentConfig(o.agent) : null),
  };
}
