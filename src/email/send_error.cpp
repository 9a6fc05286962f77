/*
 * Builds the error values that mail functions answer with and turns SMTP failure text into one of
 * them. The fixed-message helpers and the classifier all go through make_error, so the retry flag
 * depends on the code alone. The finished record is written as prefixed JSON, with the keys given
 * in the schema.
 */
#include "email/send_error.h"

#include "core/strings.h"
#include "types/json_io.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::email::EmailSendError>::schema() {
  using R = tolvex::email::EmailSendError;
  static const RecordSchema schema = make_record_schema<R>("EmailSendError", {
      field<&R::code>("code"),
      field<&R::retryable>("retryable"),
      field<&R::user_message>("userMessage"),
      field<&R::detail>("detail"),
  });
  return schema;
}

namespace tolvex::email {

EmailSendError make_error(EmailSendErrorCode code, std::string_view message) {
  using C = EmailSendErrorCode;
  // Marks failures that may pass without new input, such as a timeout. A wrong password or address
  // would fail again, so those codes stay false.
  bool retryable = code == C::ConnectFailed || code == C::TlsFailed || code == C::Timeout || code == C::SecretStoreUnavailable;
  return EmailSendError{.code = code, .retryable = retryable, .user_message = std::string(message)};
}

EmailSendError invalid_sender() { return make_error(EmailSendErrorCode::InvalidSender, "Sender email address is invalid."); }
EmailSendError missing_secret() {
  return make_error(EmailSendErrorCode::MissingSecret, "Email authorization code or app password is missing.");
}
EmailSendError invalid_recipient() {
  return make_error(EmailSendErrorCode::InvalidRecipient, "Recipient email address is invalid.");
}
EmailSendError secret_store_unavailable() {
  return make_error(EmailSendErrorCode::SecretStoreUnavailable, "Email secret store is unavailable.");
}

EmailSendError classify_smtp_error(std::string_view description) {
  using C = EmailSendErrorCode;
  // The word lists below are lower case, so the text is lowered once here.
  std::string text = core::ascii_lower(description);
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (text.find(w) != std::string::npos) return true;
    return false;
  };
  // The order decides when several words match: "Connection timeout" contains both "timeout" and
  // "connect", and the earlier timeout test makes it Timeout. Text without a known word ends as
  // SendRejected, which is not retryable.
  if (has({"authentication", "auth", "credentials"}))
    return make_error(C::AuthenticationFailed, "SMTP authentication failed. Check your authorization code or app password.");
  if (has({"tls", "certificate"})) return make_error(C::TlsFailed, "SMTP TLS handshake failed.");
  if (has({"recipient", "address"})) return invalid_recipient();
  if (has({"timeout"})) return make_error(C::Timeout, "Email sending timed out.");
  if (has({"connect", "network", "dns"})) return make_error(C::ConnectFailed, "Failed to connect to SMTP server.");
  return make_error(C::SendRejected, "SMTP server rejected the message.");
}

std::string encode_email_error(const EmailSendError& error) { return "EMAIL_SEND_ERROR:" + to_answer_form(error); }

}  // namespace tolvex::email
