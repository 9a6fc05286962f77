#pragma once
// What a completion mail carries so that a reply can continue its session:
// reply token, expiry, signature, the seven headers and the context block;
// and the functions the reply side checks them with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "email/session_continuation/ledger.h"

namespace tolvex::email::session_continuation {

struct EmailInboundMessage;

struct OutgoingContinuationInput {
  std::string session_id;
  std::string workspace_id;
  std::string thread_id;
  std::string turn_id;
  std::string subject;
  std::string summary;
  std::vector<std::string> next_recommendations;
  std::optional<std::string> workspace_name;
  std::optional<std::string> thread_name;
  std::int64_t action_window_hours = 24;
  bool mail_driven_session_enabled = false;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PreparedOutgoingContinuation {
  OutgoingMailRecord record;
  std::string subject;
  std::string text_body;
  HeaderList headers;
  std::optional<std::string> message_id;
};

inline constexpr std::string_view kMessageIdRight = "continuation.invalid";
inline constexpr std::string_view kContextBegin = "--- RAVIK CONTEXT ---";
inline constexpr std::string_view kContextEnd = "--- END RAVIK CONTEXT ---";
inline constexpr std::string_view kFooterPrefix = "-- Ravik Session:";

// Records the mail in the ledger (under its lock) and answers what to send.
// Earlier mails of the session are superseded only once this one went out:
// see finish_outgoing_continuation.
Result<PreparedOutgoingContinuation> prepare_outgoing_continuation(const std::filesystem::path& ledger_path,
                                                                   const OutgoingContinuationInput& input,
                                                                   std::string_view text_body);
// After the send: a sent actionable mail supersedes the session's earlier
// actionable ones; a mail that failed to send becomes non_actionable.
Status finish_outgoing_continuation(const std::filesystem::path& ledger_path, const OutgoingMailRecord& record,
                                    bool sent);

std::string subject_tag_for_session(std::string_view session_id);
// SHA-256, unpadded URL-safe Base64 (43 characters).
std::string hash_string(std::string_view value);
std::string sign_context(std::string_view key, std::string_view session_id, std::string_view workspace_id,
                         std::string_view thread_id, std::string_view turn_id, std::string_view reply_token,
                         std::string_view expires_at);
std::optional<std::string> header_value(const EmailInboundMessage& message, std::string_view name);
// Absent or unreadable times count as expired; equal instants do not.
bool is_expired(const std::optional<std::string>& expires_at, std::string_view now);

}  // namespace tolvex::email::session_continuation
