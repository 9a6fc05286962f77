// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailSenderProvider, EmailSenderSecurity, EmailSenderSettings } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

const emailSenderProviderValues: ReadonlySet<unknown> = new Set(["126", "163", "qq", "custom"]);
const emailSenderSecurityValues: ReadonlySet<unknown> = new Set(["ssl_tls", "start_tls", "none"]);

export function readEmailSenderSettings(value: unknown): EmailSenderSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    senderEmail: readStringOr(o.senderEmail, ""),
    senderName: readStringOr(o.senderName, ""),
    smtpHost: readStringOr(o.smtpHost, ""),
    smtpPort: readNumberOr(o.smtpPort, 465),
    security: (emailSenderSecurityValues.has(o.security) ? (o.security as EmailSenderSecurity) : "ssl_tls"),
    username: readStringOr(o.username, ""),
    recipientEmail: readStringOr(o.recipientEmail, ""),
  };
}
