#pragma once
// The mail session ledger, "email-session-ledger.json" in the data folder:
// recorded completion mails, reply commands, per-session controls and the
// mailbox cursor. Every change is one read-change-write of the whole file
// under the file's storage lock; readers take no lock.
//
//   TRY(change_ledger(path, [&](EmailSessionLedger& ledger) -> Status { ...; return {}; }));

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::email::session_continuation {

enum class OutgoingMailStatus { NonActionable, Actionable, Consumed, Superseded, Expired, Closed };
enum class InboundCommandStatus { Accepted, Queued, Running, Done, NeedsConfirmation, Duplicate, Expired, Rejected, Ignored };
enum class MailSessionState { Enabled, Paused, Closed };
enum class EmailMailCommandAction { Next, Change, Pause, Stop, Status };

struct OutgoingMailRecord {
  std::string id;
  std::optional<std::string> message_id;
  std::string session_id;
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::string thread_id;
  std::optional<std::string> thread_name;
  std::string turn_id;
  std::optional<std::string> reply_token_hash;
  std::optional<std::string> expires_at;
  OutgoingMailStatus status = OutgoingMailStatus::NonActionable;
  std::string sent_at;
  std::optional<std::string> subject_tag;
  std::string subject;
  std::string summary;
  std::vector<std::string> next_recommendations;
  std::optional<std::string> signature;
  bool operator==(const OutgoingMailRecord&) const = default;
};

struct InboundMailCommand {
  std::string id;
  std::string mail_message_id;
  std::optional<std::string> in_reply_to;
  std::string linked_outgoing_mail_id;
  std::string session_id;
  std::string workspace_id;
  std::string thread_id;
  std::string turn_id;
  std::string reply_token_hash;
  std::string from_hash;
  std::optional<std::string> from_display;
  std::string received_at;
  EmailMailCommandAction action = EmailMailCommandAction::Status;
  std::optional<std::string> detail;
  std::string body_hash;
  InboundCommandStatus status = InboundCommandStatus::Queued;
  std::optional<std::string> reject_reason;
  std::optional<std::string> subject_tag;
  bool operator==(const InboundMailCommand&) const = default;
};

struct MailSessionControl {
  std::string session_id;
  MailSessionState state = MailSessionState::Enabled;
  bool mail_driven_enabled = false;
  std::string updated_at;
  bool operator==(const MailSessionControl&) const = default;
};

// The mailbox position. `mailbox` ("host user folder") and `uid_validity`
// name the mailbox the UID belongs to: a cursor of another mailbox is no
// cursor at all.
struct EmailMailboxCursor {
  std::optional<std::string> last_checked_at;
  std::optional<std::string> last_seen_uid;
  std::optional<std::string> mailbox;
  std::optional<std::string> uid_validity;
  bool operator==(const EmailMailboxCursor&) const = default;
};

struct EmailSessionLedger {
  std::vector<OutgoingMailRecord> outgoing;
  std::vector<InboundMailCommand> commands;
  std::vector<MailSessionControl> sessions;
  EmailMailboxCursor cursor;
  bool operator==(const EmailSessionLedger&) const = default;
};

inline constexpr std::string_view kLedgerFileName = "email-session-ledger.json";

// The data folder is the settings file's folder ("." when it has none).
std::filesystem::path data_folder_of(const std::filesystem::path& settings_path);
std::filesystem::path ledger_path_for(const std::filesystem::path& settings_path);

// The empty ledger when there is no file; "failed to read/parse <path>: ..." otherwise.
Result<EmailSessionLedger> read_ledger(const std::filesystem::path& path);
// Pretty, two-space, every key, no final line feed.
std::string ledger_text(const EmailSessionLedger& ledger);
// Atomic replace; takes no lock (call it inside change_ledger).
Status write_ledger(const std::filesystem::path& path, const EmailSessionLedger& ledger);

// Reads, changes and writes the ledger under its storage lock. A change that
// fails writes nothing; results leave through the change's captures.
Status change_ledger(const std::filesystem::path& path, const std::function<Status(EmailSessionLedger&)>& change);

// Wire strings and the timeline's display names (lower case).
std::string_view wire_name(OutgoingMailStatus status);
std::string_view wire_name(InboundCommandStatus status);
std::string_view wire_name(MailSessionState state);
std::string_view wire_name(EmailMailCommandAction action);
std::string display_name(OutgoingMailStatus status);
std::string display_name(InboundCommandStatus status);

}  // namespace tolvex::email::session_continuation

namespace tolvex::types {
template <>
struct EnumTraits<email::session_continuation::OutgoingMailStatus> {
  static constexpr std::array<std::string_view, 6> names{"non_actionable", "actionable", "consumed",
                                                         "superseded",     "expired",    "closed"};
};
template <>
struct EnumTraits<email::session_continuation::InboundCommandStatus> {
  static constexpr std::array<std::string_view, 9> names{"accepted",  "queued",  "running",  "done",   "needs_confirmation",
                                                         "duplicate", "expired", "rejected", "ignored"};
};
template <>
struct EnumTraits<email::session_continuation::MailSessionState> {
  static constexpr std::array<std::string_view, 3> names{"enabled", "paused", "closed"};
};
template <>
struct EnumTraits<email::session_continuation::EmailMailCommandAction> {
  static constexpr std::array<std::string_view, 5> names{"next", "change", "pause", "stop", "status"};
};
}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::OutgoingMailRecord);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::InboundMailCommand);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::MailSessionControl);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailMailboxCursor);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailSessionLedger);
