#pragma once
// One received mail as the reply intake sees it, read from a raw message
// (GMime) or from a check request, and the text functions replies share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::email::session_continuation {

struct EmailInboundMessage {
  std::optional<std::string> uid;
  std::optional<std::string> message_id;
  std::string from;
  std::string subject;
  std::string text_body;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::map<std::string, std::string> headers;
  std::optional<std::string> auto_submitted;
  std::optional<std::string> received_at;
  // The From header as it came, before encoded words were decoded (never
  // in JSON): the sender is read from it, so an encoded display name that
  // looks like an address cannot pose as the sender.
  std::optional<std::string> raw_from;
};

// "email inbox check failed: failed to parse email: ..." when the parser refuses it.
Result<EmailInboundMessage> parse_raw_email_message(std::optional<std::uint32_t> uid, std::string_view raw,
                                                    std::optional<std::string> received_at);
std::string strip_quoted_reply_text(std::string_view text);
std::string normalized_mail_message_id(const EmailInboundMessage& message);
// The text between the first "<" and the first ">" (when "<" comes first), else the whole value; trimmed.
std::string extract_email_address(std::string_view value);
// The sender's address: the first mailbox of the From value as the address
// parser reads it; empty when there is none.
std::string sender_address(const EmailInboundMessage& message);
// Addresses of the entries, blanks and case-insensitive repeats dropped, first spelling kept.
std::vector<std::string> normalize_allowed_senders(const std::vector<std::string>& entries);

// Exactly one mailbox with a local part, "@" and a domain.
bool is_valid_email_address(std::string_view text);
// Initialises the MIME library once.
void ensure_mime_initialised();

}  // namespace tolvex::email::session_continuation

TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailInboundMessage);
