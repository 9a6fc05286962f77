/*
 * Binds the email commands to the functions that carry them out, and shapes their parameters and
 * errors for the command layer. Every handler first checks that the settings are loaded, then
 * opens the secret store or derives the ledger path as it needs, and returns a result or an error
 * string. Commands that send mail or check the inbox answer later from a thread of their own; the
 * others answer directly from the handler. All handlers share one constant EmailDeps, so lasting
 * state sits behind it, in the settings, the secret store and the ledger file.
 */
#include "email/commands.h"

#include <memory>

#include "core/executor.h"
#include "core/unicode.h"
#include "email/completion_mail.h"
#include "email/session_continuation/imap_client.h"
#include "email/session_continuation/inbound_message.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/inbox.h"
#include "email/session_continuation/mail_sessions.h"
#include "email/session_continuation/mail_text.h"
#include "types/json_io.h"

namespace tolvex::email {

// Parameters arrive as an object with a single "request" key, and this wrapper models that outer
// object so the request types themselves need not know about it.
template <class T>
struct RequestParams {
  // Required by the schema below, so a handler can read it without checking for its presence.
  T request;
};

}  // namespace tolvex::email

namespace sc = tolvex::email::session_continuation;

// Declares the record and defines its schema together. It has to be expanded at global scope,
// because it defines a member of tolvex::types::RecordTraits by its qualified name; that is why
// the surrounding namespace is closed before each use. The schema is a function-local static,
// built on first use and shared afterwards.
#define TOLVEX_EMAIL_REQUEST(T)                                                                                  \
  TOLVEX_DECLARE_RECORD(tolvex::email::RequestParams<T>);                                                       \
  const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::email::RequestParams<T>>::schema() {   \
    using R = tolvex::email::RequestParams<T>;                                                                   \
    static const RecordSchema schema =                                                                           \
        make_record_schema<R>("RequestParams", {field<&R::request>("request", Presence::Required)});            \
    return schema;                                                                                               \
  }

TOLVEX_EMAIL_REQUEST(tolvex::email::UpdateEmailSenderSettingsRequest)
TOLVEX_EMAIL_REQUEST(tolvex::email::SendTestEmailRequest)
TOLVEX_EMAIL_REQUEST(tolvex::email::SendConversationCompletionEmailRequest)
TOLVEX_EMAIL_REQUEST(sc::CheckEmailInboxRequest)
TOLVEX_EMAIL_REQUEST(sc::MutateMailSessionRequest)
TOLVEX_EMAIL_REQUEST(sc::CompleteMailCommandRequest)

namespace tolvex::email {

// Sits inside the common wrapper as well, so the settings arrive two levels deep: "request", then
// "settings".
struct UpdateEmailInboundSettingsRequest {
  types::EmailInboundSettings settings;
};

}  // namespace tolvex::email

// Declared ahead of the wrapper's own record, whose single field has this type.
TOLVEX_DECLARE_RECORD(tolvex::email::UpdateEmailInboundSettingsRequest);
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::email::UpdateEmailInboundSettingsRequest>::schema() {
  using R = tolvex::email::UpdateEmailInboundSettingsRequest;
  // Built once, on the first call; later calls return a reference to the same object.
  static const RecordSchema schema =
      make_record_schema<R>("UpdateEmailInboundSettingsRequest", {field<&R::settings>("settings", Presence::Required)});
  return schema;
}
TOLVEX_EMAIL_REQUEST(tolvex::email::UpdateEmailInboundSettingsRequest)

#undef TOLVEX_EMAIL_REQUEST

namespace tolvex::email {

namespace {

using command_registry::Later;
using command_registry::NoParams;
using Shared = std::shared_ptr<const EmailDeps>;

// Bridges the mail functions, which fail with a structured error, to commands, which fail with a
// string: the error is encoded and a success is moved through unchanged.
template <class T>
Result<T> encoded(MailResult<T> result) {
  if (!result) return Err(encode_email_error(result.error()));
  return std::move(*result);
}

// Has to pass before anything reads deps.settings, since inbound_settings and the update handler
// dereference it unchecked.
Status loaded(const EmailDeps& deps) {
  if (!deps.settings) return Err("the application state is not loaded");
  return {};
}

// Every command that touches the ledger gets its path here, so they all work on the same file.
std::filesystem::path ledger_path(const EmailDeps& deps) { return deps.data_folder / sc::kLedgerFileName; }

// The saved inbound settings as every reader uses them.
types::EmailInboundSettings inbound_settings(const EmailDeps& deps) {
  // The inbound section and the recipient come from one get(), so the two belong to the same
  // settings even if a save happens in between.
  auto settings = deps.settings->get();
  return sc::normalize_inbound_settings(settings.email_inbound, settings.email_sender.recipient_email);
}

// Runs one inbox check against either the messages in the request or the IMAP mailbox. The enabled
// test comes first and covers both, so a disabled listener refuses supplied messages too.
Result<sc::CheckEmailInboxResult> check_email_inbox(const EmailDeps& deps, const sc::CheckEmailInboxRequest& request) {
  auto settings = inbound_settings(deps);
  if (!settings.enabled) return Err("email inbox check failed: inbound listener is disabled");
  // Supplied messages take the place of the mailbox: neither the secret store nor the network is
  // used, but settings, ledger and processing are the same as for IMAP mail.
  if (!request.messages.empty()) {
    sc::MemoryMailboxReader reader(request.messages);
    return sc::check_mailbox_with_reader(settings, ledger_path(deps), reader);
  }
  auto store = open_secret_store(deps);
  auto secret = store->get();
  // Two separate outcomes: the outer result fails when the secret could not be read, while an
  // empty inner value means that none is stored.
  if (!secret) return Err(encode_email_error(secret.error()));
  if (!*secret) return Err("email inbox check failed: IMAP secret is required");
  sc::ImapMailboxReader reader(settings, **secret);
  return sc::check_mailbox_with_reader(settings, ledger_path(deps), reader);
}

// Sends and mailbox reads wait on the network: they run on a thread of their
// own, never holding a command pool thread.
template <class Answer, class Work>
void run_detached(const char* name, Later<Answer> later, Work work) {
  // The handler returns while the work may still be running, so both callables are moved into the
  // thread's closure. Whatever the work uses must be owned by it, not borrowed from the handler's
  // parameters. The answer, success or error, is delivered through `later` on this thread.
  core::spawn_detached(name, [later = std::move(later), work = std::move(work)] {
    later(guard([&]() -> Result<Answer> { return work(); }, "email"));
  });
}

}  // namespace

// Stops at the first binding that fails and returns its error, leaving the remaining commands
// unbound.
Status register_email(command_registry::Binder& binder, EmailDeps plain) {
  // Each handler copies this pointer, and so does each detached task, which keeps the dependencies
  // alive until the last of them is gone.
  Shared deps = std::make_shared<const EmailDeps>(std::move(plain));

  // The extra parentheses keep the commas between template arguments from being read as separators
  // of macro arguments.
  TRY((binder.bind<NoParams, EmailSenderSettingsView>("get_email_sender_settings",
                                                      [deps]() -> Result<EmailSenderSettingsView> {
                                                        TRY(loaded(*deps));
                                                        auto store = open_secret_store(*deps);
                                                        return encoded(get_email_sender_settings_core(*deps, *store));
                                                      })));
  TRY((binder.bind<RequestParams<UpdateEmailSenderSettingsRequest>, EmailSenderSettingsView>(
      "update_email_sender_settings",
      [deps](const RequestParams<UpdateEmailSenderSettingsRequest>& p) -> Result<EmailSenderSettingsView> {
        TRY(loaded(*deps));
        auto store = open_secret_store(*deps);
        return encoded(update_email_sender_settings_core(*deps, *store, p.request));
      })));
  TRY((binder.bind_later<RequestParams<SendTestEmailRequest>, EmailSendResult>(
      "send_test_email", [deps](const RequestParams<SendTestEmailRequest>& p, Later<EmailSendResult> later) {
        // The request is copied because `p` is only a reference and the thread can outlive the
        // call. The loaded check runs inside the task, so its error reaches the caller through
        // `later` like any other.
        run_detached("email-test-send", std::move(later), [deps, request = p.request]() -> Result<EmailSendResult> {
          TRY(loaded(*deps));
          auto store = open_secret_store(*deps);
          return encoded(send_test_email_core(*deps, *store, request));
        });
      })));
  TRY((binder.bind_later<RequestParams<SendConversationCompletionEmailRequest>, EmailSendResult>(
      "send_conversation_completion_email",
      [deps](const RequestParams<SendConversationCompletionEmailRequest>& p, Later<EmailSendResult> later) {
        run_detached("email-completion-send", std::move(later),
                     [deps, request = p.request]() -> Result<EmailSendResult> {
                       TRY(loaded(*deps));
                       auto store = open_secret_store(*deps);
                       return encoded(send_conversation_completion_email(*deps, *store, request));
                     });
      })));
  TRY((binder.bind_later<RequestParams<sc::CheckEmailInboxRequest>, sc::CheckEmailInboxResult>(
      "check_email_inbox",
      [deps](const RequestParams<sc::CheckEmailInboxRequest>& p, Later<sc::CheckEmailInboxResult> later) {
        // Detached even when the request carries its own messages, as the choice of reader is made
        // later, in check_email_inbox.
        run_detached("email-inbox-check", std::move(later),
                     [deps, request = p.request]() -> Result<sc::CheckEmailInboxResult> {
                       TRY(loaded(*deps));
                       return check_email_inbox(*deps, request);
                     });
      })));
  TRY((binder.bind<NoParams, sc::EmailMailSessionList>("list_email_mail_sessions",
                                                      [deps]() -> Result<sc::EmailMailSessionList> {
                                                        TRY(loaded(*deps));
                                                        return sc::list_mail_sessions(inbound_settings(*deps),
                                                                                      ledger_path(*deps));
                                                      })));
  TRY((binder.bind<RequestParams<sc::MutateMailSessionRequest>, sc::EmailMailSessionList>(
      "mutate_email_mail_session",
      [deps](const RequestParams<sc::MutateMailSessionRequest>& p) -> Result<sc::EmailMailSessionList> {
        TRY(loaded(*deps));
        return sc::mutate_mail_session(ledger_path(*deps), p.request, inbound_settings(*deps));
      })));
  TRY((binder.bind<NoParams, sc::ClaimMailCommandResult>("claim_next_email_mail_command",
                                                        [deps]() -> Result<sc::ClaimMailCommandResult> {
                                                          TRY(loaded(*deps));
                                                          // A failed claim returns its error from inside the
                                                          // initialiser, before any result is built.
                                                          return sc::ClaimMailCommandResult{
                                                              .command = TRY(sc::claim_next_command(ledger_path(*deps)))};
                                                        })));
  TRY((binder.bind<RequestParams<sc::CompleteMailCommandRequest>, sc::EmailMailSessionList>(
      "complete_email_mail_command",
      [deps](const RequestParams<sc::CompleteMailCommandRequest>& p) -> Result<sc::EmailMailSessionList> {
        TRY(loaded(*deps));
        return sc::complete_command(ledger_path(*deps), p.request, inbound_settings(*deps));
      })));
  TRY((binder.bind<NoParams, sc::EmailInboundSettingsView>("get_email_inbound_settings",
                                                          [deps]() -> Result<sc::EmailInboundSettingsView> {
                                                            TRY(loaded(*deps));
                                                            // Shows the list in its normalised form, including
                                                            // the recipient, so a page that saves it back
                                                            // submits an address the user may never have
                                                            // entered. The update handler below allows for that.
                                                            return sc::EmailInboundSettingsView{
                                                                .settings = inbound_settings(*deps)};
                                                          })));
  TRY((binder.bind<RequestParams<UpdateEmailInboundSettingsRequest>, sc::EmailInboundSettingsView>(
      "update_email_inbound_settings",
      [deps](const RequestParams<UpdateEmailInboundSettingsRequest>& p) -> Result<sc::EmailInboundSettingsView> {
        TRY(loaded(*deps));
        auto recipient = deps->settings->get().email_sender.recipient_email;
        // Normalised with the recipient for the answer; the copy to be saved gets its sender list
        // replaced below.
        auto normalised = sc::normalize_inbound_settings(p.request.settings, recipient);
        // The recipient is allowed at use time only: never saved as an allowed
        // sender, not even when the page saves back the list it was shown (which
        // holds it), so a later change of recipient leaves the old one no say.
        auto to_save = normalised;
        // For a recipient R and a submitted list of A and R, only A is saved, while the answer
        // still lists both. Passing an empty recipient keeps R from being added, but R is still
        // present when the page submitted it, hence the loop.
        to_save.allowed_senders = sc::normalize_inbound_settings(p.request.settings, "").allowed_senders;
        // The recipient goes through the same normalisation as the list, so both sides are
        // compared in the same form, and ASCII case is ignored.
        for (const auto& address : sc::normalize_allowed_senders({recipient}))
          std::erase_if(to_save.allowed_senders,
                        [&](const std::string& saved) { return sc::ascii_iequals(saved, address); });
        // Replaces the inbound section alone; the change function leaves the other settings as it
        // receives them.
        auto saved = save_settings_change(*deps, [&](types::AppSettings& s) { s.email_inbound = to_save; });
        if (!saved) return Err("failed to write email inbound settings: " + saved.error());
        // Reached only after a successful save, so listeners are not told of a change that was
        // never written.
        announce_settings_saved(*deps);
        // Answers with the recipient included, matching what get_email_inbound_settings reports,
        // not the shorter list that was stored.
        return sc::EmailInboundSettingsView{.settings = normalised};
      })));
  TRY((binder.bind<NoParams, sc::EmailInboundListenerStatus>(
      "get_email_inbound_listener_status", [deps]() -> Result<sc::EmailInboundListenerStatus> {
        TRY(loaded(*deps));
        return sc::get_listener_status(inbound_settings(*deps), ledger_path(*deps));
      })));
  return {};
}

}  // namespace tolvex::email
