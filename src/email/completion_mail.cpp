/*
 * Builds and sends the mail that reports a finished conversation turn. The send function copies
 * the sender settings and the action window out of the shared settings, and the prepare step turns
 * them and the request into a complete mail plus a ledger record. Only then does the mail go to
 * send_email, and the outcome is written to the same ledger path under that record. An error in
 * the prepare step is returned at once, with neither a send nor an outcome.
 */
#include "email/completion_mail.h"

#include "core/log.h"
#include "core/unicode.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/inbound_message.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::email::SendConversationCompletionEmailRequest>::schema() {
  using R = tolvex::email::SendConversationCompletionEmailRequest;
  static const RecordSchema schema = make_record_schema<R>("SendConversationCompletionEmailRequest", {
      field<&R::workspace_id>("workspaceId", Presence::Required),
      field<&R::workspace_name>("workspaceName"),
      field<&R::thread_id>("threadId", Presence::Required),
      field<&R::thread_name>("threadName"),
      field<&R::turn_id>("turnId", Presence::Required),
      field<&R::subject>("subject", Presence::Required),
      field<&R::text_body>("textBody", Presence::Required),
      field<&R::session_id>("sessionId"),
      field<&R::mail_driven_session_enabled>("mailDrivenSessionEnabled"),
      field<&R::summary>("summary"),
      field<&R::next_recommendations>("nextRecommendations"),
      field<&R::recipient>("recipient"),
  });
  return schema;
}

namespace tolvex::email {

namespace {

bool has_control_character(std::string_view text) {
  // Bytes are read as unsigned: with a signed char, the UTF-8 bytes of "é" (0xC3 0xA9) would be
  // negative and fail the < 0x20 test. Tab, newline and DEL (0x7f) are caught, accented letters
  // are not.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

// Blank means empty after trimming, so a thread id of two spaces counts as incomplete. The session
// id may be absent, but a given one must be free of control characters like the other ids.
MailResult<void> validate_conversation_completion_metadata(const SendConversationCompletionEmailRequest& r) {
  if (unicode::trim(r.workspace_id).empty() || unicode::trim(r.thread_id).empty() || unicode::trim(r.turn_id).empty())
    return mail_error(make_error(EmailSendErrorCode::NotConfigured, "Conversation completion email metadata is incomplete."));
  // A line break in an id would split the context block's lines.
  bool control = has_control_character(r.workspace_id) || has_control_character(r.thread_id) ||
                 has_control_character(r.turn_id) || (r.session_id && has_control_character(*r.session_id));
  if (control)
    return mail_error(make_error(EmailSendErrorCode::NotConfigured, "Conversation completion email metadata is invalid."));
  return {};
}

MailResult<PreparedCompletionEmail> prepare_conversation_completion_email(
    types::EmailSenderSettings settings, std::int64_t action_window_hours,
    const SendConversationCompletionEmailRequest& request, const std::filesystem::path& ledger_path,
    EmailSecretStore& store) {
  if (!settings.enabled) return mail_error(make_error(EmailSendErrorCode::Disabled, "Email sender is disabled."));
  if (auto ok = validate_conversation_completion_metadata(request); !ok) return mail_error(ok.error());
  // A recipient in the request wins over the one in the settings; whichever is used must pass the
  // address check.
  auto recipient = unicode::trimmed_or_none(request.recipient);
  std::string to = recipient ? *recipient : std::string(unicode::trim(settings.recipient_email));
  if (to.empty() || !session_continuation::is_valid_email_address(to)) return mail_error(invalid_recipient());
  auto subject = validate_email_subject(request.subject);
  if (!subject) return mail_error(subject.error());
  auto body = validate_email_text_body(request.text_body);
  if (!body) return mail_error(body.error());
  // Read only after the request passed its checks. A failed read keeps the store's own error,
  // while a store without a secret answers MissingSecret.
  auto secret = store.get();
  if (!secret) return mail_error(secret.error());
  if (!*secret) return mail_error(missing_secret());
  auto session = unicode::trimmed_or_none(request.session_id);
  // Without a session id the thread names the session, so each such turn of thread "t1" gets
  // "ms_t1".
  std::string session_id = session ? *session : "ms_" + std::string(unicode::trim(request.thread_id));
  session_continuation::OutgoingContinuationInput input{
      .session_id = session_id,
      .workspace_id = request.workspace_id,
      .thread_id = request.thread_id,
      .turn_id = request.turn_id,
      .subject = *subject,
      .summary = request.summary ? *request.summary : "Completion summary sent.",
      .next_recommendations = request.next_recommendations,
      .workspace_name = request.workspace_name,
      .thread_name = request.thread_name,
      .action_window_hours = action_window_hours,
      .mail_driven_session_enabled = request.mail_driven_session_enabled};
  // The ledger path is first used here, after every check that can refuse the mail, so a refused
  // request leaves no record behind.
  auto prepared = session_continuation::prepare_outgoing_continuation(ledger_path, input, *body);
  if (!prepared)
    return mail_error(make_error(EmailSendErrorCode::Unknown,
                           "failed to prepare email continuation metadata: " + prepared.error()));
  // Subject, body, headers and message id come from the continuation's result, not from the
  // request, so whatever it added reaches the recipient.
  return PreparedCompletionEmail{.settings = std::move(settings),
                                 .secret = std::move(**secret),
                                 .request = EmailSendRequest{.to = to,
                                                             .subject = prepared->subject,
                                                             .body = prepared->text_body,
                                                             .headers = prepared->headers,
                                                             .message_id = prepared->message_id},
                                 .record = prepared->record};
}

MailResult<EmailSendResult> send_conversation_completion_email(const EmailDeps& deps, EmailSecretStore& store,
                                                               const SendConversationCompletionEmailRequest& request) {
  auto sender = deps.settings->get().email_sender;
  auto window = deps.settings->get().email_inbound.action_window_hours;
  auto ledger_path = deps.data_folder / session_continuation::kLedgerFileName;
  auto prepared = prepare_conversation_completion_email(std::move(sender), window, request, ledger_path, store);
  if (!prepared) return mail_error(prepared.error());
  auto sent = send_email(prepared->settings, prepared->secret, prepared->request);
  // Runs after a failed send too, then with false, so the record gets an outcome either way. An
  // error here is only logged: the mail may already be out, and answering with a failure could
  // make the caller send it twice.
  if (auto finished = session_continuation::finish_outgoing_continuation(ledger_path, prepared->record, sent.has_value());
      !finished)
    log::warn("[email] recording the completion mail's outcome failed: {}", finished.error());
  return sent;
}

}  // namespace tolvex::email
