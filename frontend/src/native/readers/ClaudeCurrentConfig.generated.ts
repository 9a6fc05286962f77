// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeCurrentConfig } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readClaudeCurrentConfig(value: unknown): ClaudeCurrentConfig {
  const o = fieldsOf(value);
  const out: ClaudeCurrentConfig = {
    apiKey: readStringOr(o.apiKey, ""),
    baseUrl: readStringOr(o.baseUrl, ""),
    authType: readStringOr(o.authType, ""),
  };
  {
    const x = readStringOr(o.providerId, undefined);
    if (x !== undefined && x !== null) out.providerId = x;
  }
  {
    const x = readStringOr(o.providerName, undefined);
    if (x !== undefined && x !== null) out.providerName = x;
  }
  return out;
}
