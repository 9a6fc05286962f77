// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailSenderSettingsView } from "../commands.generated";
import { fieldsOf, readBooleanOr } from "./fields.generated";
import { readEmailSenderSettings } from "./EmailSenderSettings.generated";

export function readEmailSenderSettingsView(value: unknown): EmailSenderSettingsView {
  const o = fieldsOf(value);
  return {
    settings: readEmailSenderSettings(o.settings),
    secretConfigured: readBooleanOr(o.secretConfigured, false),
  };
}
