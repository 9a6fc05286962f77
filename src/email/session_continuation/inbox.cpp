#include "email/session_continuation/inbox.h"

#include <charconv>

#include "core/time.h"
#include "core/unicode.h"
#include "email/session_continuation/reply_intake.h"

namespace sc = tolvex::email::session_continuation;
using namespace tolvex::types;

const RecordSchema& RecordTraits<sc::CheckEmailInboxRequest>::schema() {
  using R = sc::CheckEmailInboxRequest;
  static const RecordSchema schema = make_record_schema<R>("CheckEmailInboxRequest", {field<&R::messages>("messages")});
  return schema;
}

const RecordSchema& RecordTraits<sc::CheckEmailInboxResult>::schema() {
  using R = sc::CheckEmailInboxResult;
  static const RecordSchema schema = make_record_schema<R>("CheckEmailInboxResult", {
      field<&R::checked_at>("checkedAt"),
      field<&R::read_only>("readOnly"),
      field<&R::scanned_count>("scannedCount"),
      field<&R::accepted_count>("acceptedCount"),
      field<&R::queued_count>("queuedCount"),
      field<&R::needs_confirmation_count>("needsConfirmationCount"),
      field<&R::rejected_count>("rejectedCount"),
      field<&R::ignored_count>("ignoredCount"),
      field<&R::duplicate_count>("duplicateCount"),
  });
  return schema;
}

namespace tolvex::email::session_continuation {

std::optional<std::uint32_t> parse_uid(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<std::string> advance_mailbox_cursor_uid(const std::optional<std::string>& current,
                                                      const std::optional<std::string>& candidate) {
  std::string cand = candidate ? std::string(unicode::trim(*candidate)) : "";
  if (cand.empty()) return current;
  std::string cur = current ? std::string(unicode::trim(*current)) : "";
  if (cur.empty()) return cand;
  auto a = parse_uid(cur);
  auto b = parse_uid(cand);
  if (!a || !b) return cand;
  return *b > *a ? cand : cur;
}

std::string format_uid_set(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(uids[i]);
  }
  return out;
}

Result<CheckEmailInboxResult> check_mailbox_with_reader(const types::EmailInboundSettings& settings,
                                                        const std::filesystem::path& ledger_path, MailboxReader& reader) {
  auto before = TRY(read_ledger(ledger_path));
  CheckEmailInboxResult result{.checked_at = now_rfc3339_utc(), .read_only = reader.read_only()};
  auto batch = TRY(reader.read_since(before.cursor));
  TRY(change_ledger(ledger_path, [&](EmailSessionLedger& ledger) -> Status {
    bool from_mailbox = batch.mailbox.has_value();
    // A cursor of another mailbox (or UID validity) is no cursor.
    if (from_mailbox && (ledger.cursor.mailbox != batch.mailbox || ledger.cursor.uid_validity != batch.uid_validity)) {
      ledger.cursor.last_seen_uid.reset();
      ledger.cursor.mailbox = batch.mailbox;
      ledger.cursor.uid_validity = batch.uid_validity;
    }
    auto last_seen = ledger.cursor.last_seen_uid;
    for (const auto& message : batch.messages) {
      auto outcome = process_inbound_message(settings, ledger, message, result.checked_at);
      if (outcome == "accepted") ++result.accepted_count;
      else if (outcome == "queued") ++result.queued_count;
      else if (outcome == "needs_confirmation") ++result.needs_confirmation_count;
      else if (outcome == "rejected") ++result.rejected_count;
      else if (outcome == "duplicate") ++result.duplicate_count;
      else ++result.ignored_count;
      // Given mails never move the mailbox cursor.
      if (from_mailbox) last_seen = advance_mailbox_cursor_uid(last_seen, message.uid);
    }
    if (from_mailbox) last_seen = advance_mailbox_cursor_uid(last_seen, batch.last_uid);
    ledger.cursor.last_seen_uid = last_seen;
    ledger.cursor.last_checked_at = result.checked_at;
    return {};
  }));
  result.scanned_count = batch.messages.size() + batch.skipped;
  result.ignored_count += batch.skipped;
  return result;
}

}  // namespace tolvex::email::session_continuation
