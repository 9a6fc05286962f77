#pragma once
// The front end's view of the mail sessions and its work queue: the list
// with its timeline, session mutations, claiming and completing commands.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/ledger.h"

namespace tolvex::email::session_continuation {

struct MutateMailSessionRequest {
  std::string session_id;
  std::string action;
  std::optional<std::string> command_id;
};

struct CompleteMailCommandRequest {
  std::string command_id;
  InboundCommandStatus status = InboundCommandStatus::Done;
  std::optional<std::string> reject_reason;
};

struct ClaimMailCommandResult {
  std::optional<InboundMailCommand> command;
};

struct EmailMailSessionRow {
  std::string session_id;
  std::string workspace_id;
  std::string thread_id;
  std::string turn_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> thread_name;
  MailSessionState state = MailSessionState::Enabled;
  std::string last_event_at;
  std::optional<EmailMailCommandAction> latest_action;
  std::optional<InboundCommandStatus> latest_status;
  std::optional<std::string> latest_reject_reason;
  std::uint64_t outbound_count = 0;
  std::uint64_t inbound_count = 0;
  std::uint64_t queued_count = 0;
  std::uint64_t needs_confirmation_count = 0;
  std::optional<std::string> latest_summary;
};

struct EmailMailTimelineEvent {
  std::string id;
  std::string session_id;
  std::string direction;
  std::optional<EmailMailCommandAction> action;
  std::string status;
  std::optional<std::string> subject;
  std::optional<std::string> detail;
  std::optional<std::string> reject_reason;
  std::string occurred_at;
};

struct EmailMailSessionList {
  EmailInboundListenerStatus listener;
  std::vector<EmailMailSessionRow> sessions;
  std::vector<EmailMailTimelineEvent> timeline;
};

EmailMailSessionList project_mail_sessions(const EmailSessionLedger& ledger, const types::EmailInboundSettings& settings);
Result<EmailMailSessionList> list_mail_sessions(const types::EmailInboundSettings& settings,
                                                const std::filesystem::path& ledger_path);
// `settings`: the saved, normalised inbound settings, for the listener block.
Result<EmailMailSessionList> mutate_mail_session(const std::filesystem::path& ledger_path,
                                                 const MutateMailSessionRequest& request,
                                                 const types::EmailInboundSettings& settings);
// The oldest queued command whose session is neither paused nor closed and
// whose mail was not closed; it becomes running.
Result<std::optional<InboundMailCommand>> claim_next_command(const std::filesystem::path& ledger_path);
Result<EmailMailSessionList> complete_command(const std::filesystem::path& ledger_path,
                                              const CompleteMailCommandRequest& request,
                                              const types::EmailInboundSettings& settings);

}  // namespace tolvex::email::session_continuation

TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::MutateMailSessionRequest);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::CompleteMailCommandRequest);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::ClaimMailCommandResult);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailMailSessionRow);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailMailTimelineEvent);
TOLVEX_DECLARE_RECORD(tolvex::email::session_continuation::EmailMailSessionList);
