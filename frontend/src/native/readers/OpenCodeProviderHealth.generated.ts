// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeProviderHealth } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readOpenCodeProviderHealth(value: unknown): OpenCodeProviderHealth {
  const o = fieldsOf(value);
  return {
    provider: readStringOr(o.provider, ""),
    connected: readBooleanOr(o.connected, false),
    credentialCount: readNumberOr(o.credentialCount, 0),
    matched: readBooleanOr(o.matched, false),
    authenticatedProviders: readListOr(o.authenticatedProviders, (x) => readStringOr(x, ""), []),
    error: readStringOr(o.error, null),
  };
}
