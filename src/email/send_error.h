/*
 * Defines the error record that mail functions return, with a code for programs and a message for
 * the user. make_error fills in the code, the retry flag and the message, and mail_error wraps the
 * record so that a function can return it as its failure.
 */
#pragma once
// The error every mail command reports, and its text form
// "EMAIL_SEND_ERROR:" + compact JSON.

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "types/json_codec.h"

namespace tolvex::email {

enum class EmailSendErrorCode {
  Disabled,
  NotConfigured,
  MissingSecret,
  InvalidSender,
  InvalidRecipient,
  ConnectFailed,
  TlsFailed,
  AuthenticationFailed,
  SendRejected,
  Timeout,
  SecretStoreUnavailable,
  Unknown,
};

struct EmailSendError {
  EmailSendErrorCode code = EmailSendErrorCode::Unknown;
  bool retryable = false;
  std::string user_message;
  std::map<std::string, std::string> detail;
  bool operator==(const EmailSendError&) const = default;
};

// Fits a MailResult of any value type, since std::unexpected holds only the error.
inline std::unexpected<EmailSendError> mail_error(EmailSendError e) { return std::unexpected(std::move(e)); }

EmailSendError make_error(EmailSendErrorCode code, std::string_view message);
EmailSendError invalid_sender();
EmailSendError missing_secret();
EmailSendError invalid_recipient();
EmailSendError secret_store_unavailable();
// Keyword classification of an SMTP client's failure text.
EmailSendError classify_smtp_error(std::string_view description);
std::string encode_email_error(const EmailSendError& error);

}  // namespace tolvex::email

namespace tolvex::types {
template <>
struct EnumTraits<email::EmailSendErrorCode> {
  // The names stand in enumerator order: ConnectFailed has the value 5 and names[5] is
  // "connect_failed". A code added or moved above needs the same change here, and a new one also
  // raises the size of 12.
  static constexpr std::array<std::string_view, 12> names{
      "disabled",           "not_configured", "missing_secret", "invalid_sender",
      "invalid_recipient",  "connect_failed", "tls_failed",     "authentication_failed",
      "send_rejected",      "timeout",        "secret_store_unavailable", "unknown"};
};
}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::email::EmailSendError);
