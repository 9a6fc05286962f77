// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailInboundSettingsView } from "../commands.generated";
import { fieldsOf, readBooleanOr } from "./fields.generated";
import { readEmailInboundSettings } from "./EmailInboundSettings.generated";

export function readEmailInboundSettingsView(value: unknown): EmailInboundSettingsView {
  const o = fieldsOf(value);
  return {
    settings: readEmailInboundSettings(o.settings),
    readOnlyEffective: readBooleanOr(o.readOnlyEffective, true),
  };
}
