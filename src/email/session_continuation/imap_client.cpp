#include "email/session_continuation/imap_client.h"

#include "core/unicode.h"

namespace tolvex::email::session_continuation {

Result<MailboxBatch> ImapMailboxReader::read_since(const EmailMailboxCursor&) {
  const auto& s = settings_;
  if (unicode::trim(s.imap_host).empty()) return Err("email inbox check failed: IMAP host is required");
  if (s.imap_port == 0) return Err("email inbox check failed: IMAP port is required");
  if (unicode::trim(s.username).empty()) return Err("email inbox check failed: IMAP username is required");
  if (unicode::trim(s.mailbox_folder).empty()) return Err("email inbox check failed: mailbox folder is required");
  if (unicode::trim(secret_).empty()) return Err("email inbox check failed: IMAP secret is required");
  // The IMAP session itself is not in this build yet.
  return Err("email inbox check failed: IMAP connection failed: reading the mailbox over IMAP is not available yet");
}

}  // namespace tolvex::email::session_continuation
