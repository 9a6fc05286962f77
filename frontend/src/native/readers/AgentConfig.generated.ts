// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { AgentConfig } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readAgentConfig(value: unknown): AgentConfig {
  const o = fieldsOf(value);
  return {
    ...o,
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    prompt: readStringOr(o.prompt, null),
    createdAt: readNumberOr(o.createdAt, null),
  };
}
