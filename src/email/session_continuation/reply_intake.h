#pragma once
// Deciding what one received mail is: ignored, refused, held for the user's
// confirmation, or an instruction for its session, recorded as a command.

#include <optional>
#include <string>
#include <string_view>

#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/ledger.h"
#include "types/email_settings.h"

namespace tolvex::email::session_continuation {

// Changes the ledger in memory; answers "ignored", "rejected",
// "needs_confirmation", "duplicate", "queued" or "accepted".
std::string process_inbound_message(const types::EmailInboundSettings& settings, EmailSessionLedger& ledger,
                                    const EmailInboundMessage& message, std::string_view now);

}  // namespace tolvex::email::session_continuation
