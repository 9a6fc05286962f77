// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeStatusSnapshot } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readMcpServerRow } from "./McpServerRow.generated";
import { readOpenCodeProviderHealth } from "./OpenCodeProviderHealth.generated";

export function readOpenCodeStatusSnapshot(value: unknown): OpenCodeStatusSnapshot {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, null),
    model: readStringOr(o.model, null),
    agent: readStringOr(o.agent, null),
    variant: readStringOr(o.variant, null),
    provider: readStringOr(o.provider, null),
    providerHealth: readOpenCodeProviderHealth(o.providerHealth),
    mcpEnabled: readBooleanOr(o.mcpEnabled, true),
    mcpServers: readListOr(o.mcpServers, (x) => readMcpServerRow(x), []),
    mcpRaw: readStringOr(o.mcpRaw, ""),
    managedToggles: readBooleanOr(o.managedToggles, true),
    tokenUsage: o.tokenUsage,
    contextWindow: o.contextWindow,
  };
}
