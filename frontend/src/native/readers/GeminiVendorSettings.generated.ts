// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiVendorSettings } from "../commands.generated";
import { fieldsOf, readBooleanOr, readMapOr, readStringOr } from "./fields.generated";

export function readGeminiVendorSettings(value: unknown): GeminiVendorSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, true),
    env: readMapOr(o.env, (x) => readStringOr(x, ""), {}),
    authMode: readStringOr(o.authMode, "login_google"),
  };
}
