#pragma once
// One inbox check: read the mails above the cursor, hand each to the reply
// intake, move the cursor and save the ledger under its lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/ledger.h"
#include "types/email_settings.h"

namespace tolvex::email::session_continuation {

struct CheckEmailInboxRequest {
  std::vector<EmailInboundMessage> messages;
};

struct CheckEmailInboxResult {
  std::string checked_at;
  bool read_only = true;
  std::uint64_t scanned_count = 0;
  std::uint64_t accepted_count = 0;
  std::uint64_t queued_count = 0;
  std::uint64_t needs_confirmation_count = 0;
  std::uint64_t rejected_count = 0;
  std::uint64_t ignored_count = 0;
  std::uint64_t duplicate_count = 0;
};

// What a read delivered, and the mailbox the UIDs belong to.
struct MailboxBatch {
  std::vector<EmailInboundMessage> messages;
  // Set by a mailbox reader: the cursor it was read against, kept on the
  // ledger's cursor. Unset: the mails were given, and move no cursor.
  std::optional<std::string> mailbox;
  std::optional<std::string> uid_validity;
  std::uint64_t skipped = 0;  // mails that did not parse or were too large
  // The highest UID read, skipped mails included: the cursor passes them.
  std::optional<std::string> last_uid;
};

class MailboxReader {
 public:
  virtual ~MailboxReader() = default;
  virtual Result<MailboxBatch> read_since(const EmailMailboxCursor& cursor) = 0;
  virtual bool read_only() const { return true; }
};

class MemoryMailboxReader final : public MailboxReader {
 public:
  explicit MemoryMailboxReader(std::vector<EmailInboundMessage> messages) : messages_(std::move(messages)) {}
  Result<MailboxBatch> read_since(const EmailMailboxCursor&) override { return MailboxBatch{.messages = messages_}; }

 private:
  std::vector<EmailInboundMessage> messages_;
};

Result<CheckEmailInboxResult> check_mailbox_with_reader(const types::EmailInboundSettings& settings,
                                                        const std::filesystem::path& ledger_path, MailboxReader& reader);
std::optional<std::string> advance_mailbox_cursor_uid(const std::optional<std::string>& current,
                                                      const std::optional<std::string>& candidate);
std::string format_uid_set(const std::vector<std::uint32_t>& uids);
// An unsigned 32-bit decimal with an optional "+", after trimming.
std::optional<std::uint32_t> parse_uid(std::string_view text);

}  // namespace tolvex::email::session_continuation

TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::CheckEmailInboxRequest);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::CheckEmailInboxResult);
