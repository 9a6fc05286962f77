#pragma once
// Sending one plain-text mail over SMTP with the sender settings (libcurl
// for the exchange, GMime for the message).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "email/send_error.h"
#include "types/email_settings.h"

namespace tolvex::email {

template <class T>
using MailResult = std::expected<T, EmailSendError>;

inline constexpr core::NamedTimeout kSmtpExchange{"email.smtp_exchange", std::chrono::seconds(30)};

struct EmailSendRequest {
  std::string to;
  std::string subject;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> message_id;
};

struct EmailSendResult {
  types::EmailSenderProvider provider = types::EmailSenderProvider::Custom;
  std::vector<std::string> accepted_recipients;
  std::uint64_t duration_ms = 0;
};

MailResult<types::EmailSenderSettings> resolve_effective_settings(types::EmailSenderSettings settings);
MailResult<void> validate_ready_settings(const types::EmailSenderSettings& settings);
std::optional<std::string> non_empty(std::string_view text);
MailResult<std::string> validate_email_subject(std::string_view text);
MailResult<std::string> validate_email_text_body(std::string_view text);
// The whole message as it goes out (headers, Date, body).
MailResult<std::string> build_message(const types::EmailSenderSettings& settings, const EmailSendRequest& request);
// Blocking: runs the exchange on the calling thread, within kSmtpExchange.
MailResult<EmailSendResult> send_email(const types::EmailSenderSettings& settings, std::string_view secret,
                                       const EmailSendRequest& request);

}  // namespace tolvex::email

TOLVEX_DECLARE_RECORD(tolvex::email::EmailSendResult);
