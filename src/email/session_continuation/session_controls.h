#pragma once
// Per-session mail controls of the ledger, and the shaping of free text that
// comes from mails before it is stored or shown.

#include <optional>
#include <string>
#include <string_view>

#include "email/session_continuation/ledger.h"

namespace tolvex::email::session_continuation {

// The first control of the session: with `mail_driven` it becomes mail
// driven and a closed one reopens (a paused one stays paused); the time
// stamp is always renewed. A missing control is appended in state enabled.
void upsert_session_control(EmailSessionLedger& ledger, std::string_view session_id, bool mail_driven,
                            std::string_view time);
// Sets the state of the first control of the session (appending one when
// missing); "mailDrivenEnabled" is left as it is, so pausing or closing by
// mail never grants mail driving.
void set_session_state(EmailSessionLedger& ledger, std::string_view session_id, MailSessionState state,
                       std::string_view time);

inline constexpr std::size_t kDetailMaxScalars = 1000;
// CR to LF, trailing blanks of each line and blanks at both ends removed,
// at most 1000 characters then "...[truncated]".
std::string sanitize_detail(std::string_view text);
// The "DETAIL:" block of a reply (up to an "ACTION:" line), or none.
std::optional<std::string> extract_detail(std::string_view text);

}  // namespace tolvex::email::session_continuation
