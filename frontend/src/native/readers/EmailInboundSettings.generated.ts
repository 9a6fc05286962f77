// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailInboundSecurity, EmailInboundSettings, EmailSenderProvider } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

const emailInboundSecurityValues: ReadonlySet<unknown> = new Set(["ssl_tls", "start_tls", "none"]);
const emailSenderProviderValues: ReadonlySet<unknown> = new Set(["126", "163", "qq", "custom"]);

export function readEmailInboundSettings(value: unknown): EmailInboundSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    imapHost: readStringOr(o.imapHost, ""),
    imapPort: readNumberOr(o.imapPort, 993),
    security: (emailInboundSecurityValues.has(o.security) ? (o.security as EmailInboundSecurity) : "ssl_tls"),
    username: readStringOr(o.username, ""),
    mailboxFolder: readStringOr(o.mailboxFolder, "INBOX"),
    allowedSenders: readListOr(o.allowedSenders, (x) => readStringOr(x, ""), []),
    pollIntervalSeconds: readNumberOr(o.pollIntervalSeconds, 300),
    readOnlyMode: readBooleanOr(o.readOnlyMode, true),
    actionWindowHours: readNumberOr(o.actionWindowHours, 24),
    debugStorageEnabled: readBooleanOr(o.debugStorageEnabled, false),
  };
}
