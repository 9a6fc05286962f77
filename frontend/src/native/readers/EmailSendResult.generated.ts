// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailSendResult, EmailSenderProvider } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

const emailSenderProviderValues: ReadonlySet<unknown> = new Set(["126", "163", "qq", "custom"]);

export function readEmailSendResult(value: unknown): EmailSendResult {
  const o = fieldsOf(value);
  return {
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    acceptedRecipients: readListOr(o.acceptedRecipients, (x) => readStringOr(x, ""), []),
    durationMs: readNumberOr(o.durationMs, 0),
  };
}
