/*
 * Declares a mailbox reader that owns its settings and secret; each read_since call opens its own
 * connection, so nothing but these two carries over from one check to the next.
 */
#pragma once
// Reading the inbox over IMAP.

#include <string>

#include "email/session_continuation/inbox.h"
#include "types/email_settings.h"

namespace tolvex::email::session_continuation {

class ImapMailboxReader final : public MailboxReader {
 public:
  ImapMailboxReader(types::EmailInboundSettings settings, std::string secret)
      : settings_(std::move(settings)), secret_(std::move(secret)) {}
  Result<MailboxBatch> read_since(const EmailMailboxCursor& cursor) override;

 private:
  types::EmailInboundSettings settings_;
  std::string secret_;
};

}  // namespace tolvex::email::session_continuation
