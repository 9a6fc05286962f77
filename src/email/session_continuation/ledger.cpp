#include "email/session_continuation/ledger.h"

#include "core/file_io.h"
#include "core/strings.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace sc = tolvex::email::session_continuation;
using namespace tolvex::types;

const RecordSchema& RecordTraits<sc::OutgoingMailRecord>::schema() {
  using R = sc::OutgoingMailRecord;
  static const RecordSchema schema = make_record_schema<R>(
      "OutgoingMailRecord", {
                                field<&R::id>("id", Presence::Required),
                                field<&R::message_id>("messageId"),
                                field<&R::session_id>("sessionId", Presence::Required),
                                field<&R::workspace_id>("workspaceId", Presence::Required),
                                field<&R::workspace_name>("workspaceName"),
                                field<&R::thread_id>("threadId", Presence::Required),
                                field<&R::thread_name>("threadName"),
                                field<&R::turn_id>("turnId", Presence::Required),
                                field<&R::reply_token_hash>("replyTokenHash"),
                                field<&R::expires_at>("expiresAt"),
                                field<&R::status>("status", Presence::Required),
                                field<&R::sent_at>("sentAt"),
                                field<&R::subject_tag>("subjectTag"),
                                field<&R::subject>("subject", Presence::Required),
                                field<&R::summary>("summary", Presence::Required),
                                field<&R::next_recommendations>("nextRecommendations"),
                                field<&R::signature>("signature"),
                            });
  return schema;
}

const RecordSchema& RecordTraits<sc::InboundMailCommand>::schema() {
  using R = sc::InboundMailCommand;
  static const RecordSchema schema = make_record_schema<R>(
      "InboundMailCommand", {
                                field<&R::id>("id", Presence::Required),
                                field<&R::mail_message_id>("mailMessageId", Presence::Required),
                                field<&R::in_reply_to>("inReplyTo"),
                                field<&R::linked_outgoing_mail_id>("linkedOutgoingMailId", Presence::Required),
                                field<&R::session_id>("sessionId", Presence::Required),
                                field<&R::workspace_id>("workspaceId", Presence::Required),
                                field<&R::thread_id>("threadId", Presence::Required),
                                field<&R::turn_id>("turnId", Presence::Required),
                                field<&R::reply_token_hash>("replyTokenHash", Presence::Required),
                                field<&R::from_hash>("fromHash", Presence::Required),
                                field<&R::from_display>("fromDisplay"),
                                field<&R::received_at>("receivedAt", Presence::Required),
                                field<&R::action>("action", Presence::Required),
                                field<&R::detail>("detail"),
                                field<&R::body_hash>("bodyHash", Presence::Required),
                                field<&R::status>("status", Presence::Required),
                                field<&R::reject_reason>("rejectReason"),
                                field<&R::subject_tag>("subjectTag"),
                            });
  return schema;
}

const RecordSchema& RecordTraits<sc::MailSessionControl>::schema() {
  using R = sc::MailSessionControl;
  static const RecordSchema schema =
      make_record_schema<R>("MailSessionControl", {
                                                      field<&R::session_id>("sessionId", Presence::Required),
                                                      field<&R::state>("state", Presence::Required),
                                                      field<&R::mail_driven_enabled>("mailDrivenEnabled"),
                                                      field<&R::updated_at>("updatedAt", Presence::Required),
                                                  });
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailMailboxCursor>::schema() {
  using R = sc::EmailMailboxCursor;
  static const RecordSchema schema =
      make_record_schema<R>("EmailMailboxCursor", {
                                                      field<&R::last_checked_at>("lastCheckedAt"),
                                                      field<&R::last_seen_uid>("lastSeenUid"),
                                                      field<&R::mailbox>("mailbox"),
                                                      field<&R::uid_validity>("uidValidity"),
                                                  });
  return schema;
}

const RecordSchema& RecordTraits<sc::EmailSessionLedger>::schema() {
  using R = sc::EmailSessionLedger;
  static const RecordSchema schema = make_record_schema<R>("EmailSessionLedger", {
                                                                                     field<&R::outgoing>("outgoing"),
                                                                                     field<&R::commands>("commands"),
                                                                                     field<&R::sessions>("sessions"),
                                                                                     field<&R::cursor>("cursor"),
                                                                                 });
  return schema;
}

namespace tolvex::email::session_continuation {

std::filesystem::path data_folder_of(const std::filesystem::path& settings_path) {
  auto parent = settings_path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path ledger_path_for(const std::filesystem::path& settings_path) {
  return data_folder_of(settings_path) / kLedgerFileName;
}

Result<EmailSessionLedger> read_ledger(const std::filesystem::path& path) {
  auto text = storage::read_utf8_file_if_present(path);
  if (!text) return Err("failed to read " + path.string() + ": " + text.error());
  if (!*text) return EmailSessionLedger{};
  auto ledger = record_from_json_text<EmailSessionLedger>(**text);
  if (!ledger) return Err("failed to parse " + path.string() + ": " + ledger.error());
  return std::move(*ledger);
}

std::string ledger_text(const EmailSessionLedger& ledger) { return to_file_form(ledger); }

Status write_ledger(const std::filesystem::path& path, const EmailSessionLedger& ledger) {
  return core::write_string_atomically(path, ledger_text(ledger));
}

Status change_ledger(const std::filesystem::path& path, const std::function<Status(EmailSessionLedger&)>& change) {
  return storage::with_storage_lock(path, [&]() -> Status {
    auto ledger = TRY(read_ledger(path));
    TRY(change(ledger));
    return write_ledger(path, ledger);
  });
}

std::string_view wire_name(OutgoingMailStatus status) { return enum_string(status); }
std::string_view wire_name(InboundCommandStatus status) { return enum_string(status); }
std::string_view wire_name(MailSessionState state) { return enum_string(state); }
std::string_view wire_name(EmailMailCommandAction action) { return enum_string(action); }

std::string display_name(OutgoingMailStatus status) {
  static constexpr std::array<std::string_view, 6> kNames{"nonactionable", "actionable", "consumed",
                                                          "superseded",    "expired",    "closed"};
  return std::string(kNames[static_cast<std::size_t>(status)]);
}

std::string display_name(InboundCommandStatus status) {
  static constexpr std::array<std::string_view, 9> kNames{"accepted",  "queued",  "running",  "done",   "needsconfirmation",
                                                          "duplicate", "expired", "rejected", "ignored"};
  return std::string(kNames[static_cast<std::size_t>(status)]);
}

}  // namespace tolvex::email::session_continuation
