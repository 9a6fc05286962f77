// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeMcpToggles } from "../commands.generated";
import { fieldsOf, readBooleanOr, readMapOr, readStringOr } from "./fields.generated";

export function readOpenCodeMcpToggles(value: unknown): OpenCodeMcpToggles {
  const o = fieldsOf(value);
  return {
    managedToggles: readBooleanOr(o.managedToggles, true),
    mcpEnabled: readBooleanOr(o.mcpEnabled, true),
    serverStates: readMapOr(o.serverStates, (x) => readBooleanOr(x, false), {}),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}
