/*
 * Carries a completion mail through two stages: the request as a caller fills it in, and the
 * prepared mail that holds everything the send needs. Preparing validates the request first; the
 * send function runs that step itself and then passes settings, secret and message on.
 */
#pragma once
// The completion mail of a finished turn: checks, continuation material and
// ledger record, then the send.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "email/sender_settings.h"
#include "email/session_continuation/ledger.h"
#include "email/smtp.h"

namespace tolvex::email {

struct SendConversationCompletionEmailRequest {
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::string thread_id;
  std::optional<std::string> thread_name;
  std::string turn_id;
  std::string subject;
  std::string text_body;
  // Absent: "ms_" plus the trimmed thread id is used.
  std::optional<std::string> session_id;
  bool mail_driven_session_enabled = false;
  std::optional<std::string> summary;
  std::vector<std::string> next_recommendations;
  // Absent: the recipient address of the sender settings is used.
  std::optional<std::string> recipient;
};

// Owns its settings and secret, so the send needs neither the shared settings nor the secret
// store. The record ties the later outcome to its ledger entry.
struct PreparedCompletionEmail {
  types::EmailSenderSettings settings;
  std::string secret;
  EmailSendRequest request;
  session_continuation::OutgoingMailRecord record;
};

MailResult<void> validate_conversation_completion_metadata(const SendConversationCompletionEmailRequest& request);
MailResult<PreparedCompletionEmail> prepare_conversation_completion_email(
    types::EmailSenderSettings settings, std::int64_t action_window_hours,
    const SendConversationCompletionEmailRequest& request, const std::filesystem::path& ledger_path,
    EmailSecretStore& store);
MailResult<EmailSendResult> send_conversation_completion_email(const EmailDeps& deps, EmailSecretStore& store,
                                                               const SendConversationCompletionEmailRequest& request);

}  // namespace tolvex::email

TOLVEX_DECLARE_RECORD(tolvex::email::SendConversationCompletionEmailRequest);
