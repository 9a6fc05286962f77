#pragma once
// Reading a reply's instruction: a keyword line, an "ACTION:" line with an
// optional "DETAIL:" block, or free text taken as a change request.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "email/session_continuation/ledger.h"

namespace tolvex::email::session_continuation {

struct ReplyCommand {
  EmailMailCommandAction action = EmailMailCommandAction::Status;
  std::optional<std::string> detail;
  bool operator==(const ReplyCommand&) const = default;
};

// The command, or the reason word ("missing_action", "multiple_actions",
// "invalid_action", "missing_change_detail", "high_risk_or_out_of_scope_detail").
std::variant<ReplyCommand, std::string> parse_reply_command(std::string_view text);
std::string normalize_reply_action_text(std::string_view line);
bool is_high_risk_or_out_of_scope(std::string_view text);

}  // namespace tolvex::email::session_continuation
