/*
 * Reads, saves and tests the mail sender's settings and keeps its login secret. Settings changes
 * go through save_settings_change, which writes the file before it updates the shared copy; the
 * secret goes through an EmailSecretStore and stays out of the settings record. The view answered
 * to callers tells only whether a secret is set, not its text. The default store keeps the secret
 * in the data folder's credentials file and takes it over from an older JSON file when it finds
 * one.
 */
#include "email/sender_settings.h"

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/credential_store.h"
#include "storage/file_read.h"
#include "storage/settings_store.h"
#include "email/session_continuation/inbound_message.h"
#include "types/json_io.h"

using namespace tolvex::types;

namespace tolvex::email {
namespace {
// The legacy secret file: {"secret": string or null}.
struct EmailSecretFile {
  std::optional<std::string> secret;
};
}  // namespace
}  // namespace tolvex::email

// Stands outside the namespace and ahead of get(), which needs these traits to parse the file.
TOLVEX_DECLARE_RECORD(tolvex::email::EmailSecretFile);

const RecordSchema& RecordTraits<tolvex::email::EmailSecretFile>::schema() {
  using R = tolvex::email::EmailSecretFile;
  static const RecordSchema schema = make_record_schema<R>("EmailSecretFile", {field<&R::secret>("secret")});
  return schema;
}

const RecordSchema& RecordTraits<tolvex::email::EmailSenderSettingsView>::schema() {
  using R = tolvex::email::EmailSenderSettingsView;
  static const RecordSchema schema = make_record_schema<R>("EmailSenderSettingsView", {
      field<&R::settings>("settings"),
      field<&R::secret_configured>("secretConfigured"),
  });
  return schema;
}

const RecordSchema& RecordTraits<tolvex::email::UpdateEmailSenderSettingsRequest>::schema() {
  using R = tolvex::email::UpdateEmailSenderSettingsRequest;
  static const RecordSchema schema = make_record_schema<R>("UpdateEmailSenderSettingsRequest", {
      field<&R::settings>("settings", Presence::Required),
      field<&R::secret>("secret"),
      field<&R::clear_secret>("clearSecret"),
  });
  return schema;
}

const RecordSchema& RecordTraits<tolvex::email::SendTestEmailRequest>::schema() {
  using R = tolvex::email::SendTestEmailRequest;
  static const RecordSchema schema = make_record_schema<R>("SendTestEmailRequest", {field<&R::recipient>("recipient")});
  return schema;
}

namespace tolvex::email {

namespace {

storage::CredentialStore credentials(const std::filesystem::path& folder) {
  return storage::CredentialStore(folder / kCredentialsFileName);
}

}  // namespace

MailResult<std::optional<std::string>> CredentialEmailSecretStore::get() {
  auto store = credentials(data_folder_);
  auto stored = store.load(kSecretEntryName);
  if (!stored) {
    log::warn("[email] credential store read failed: {}", stored.error());
    return mail_error(secret_store_unavailable());
  }
  // An existing entry decides the answer even when it is blank; the legacy file is read only if
  // the store has no entry at all.
  if (*stored) {
    std::string_view t = unicode::trim(**stored);
    if (t.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(t));
  }
  auto legacy_path = data_folder_ / kLegacySecretFileName;
  auto text = storage::read_utf8_file_if_present(legacy_path);
  if (!text) return mail_error(secret_store_unavailable());
  // A missing legacy file simply means no secret. An unreadable or malformed one is an error, so
  // that it is not mistaken for "none configured".
  if (!*text) return std::optional<std::string>();
  auto file = record_from_json_text<EmailSecretFile>(**text);
  if (!file) return mail_error(secret_store_unavailable());
  if (!file->secret || unicode::trim(*file->secret).empty()) return std::optional<std::string>();
  std::string secret(unicode::trim(*file->secret));
  // A failed move is tried again at the next read.
  if (auto moved = set(secret); moved) {
    // The old file goes only after the store has taken the secret, so a failed move cannot lose
    // it. A failed removal is ignored, since the stored entry comes first at the next read.
    std::error_code ec;
    std::filesystem::remove(legacy_path, ec);
  } else {
    log::warn("[email] moving the legacy mail secret into the credential store failed");
  }
  return std::optional<std::string>(std::move(secret));
}

MailResult<void> CredentialEmailSecretStore::set(const std::string& secret) {
  auto store = credentials(data_folder_);
  if (!store.store(kSecretEntryName, secret)) return mail_error(secret_store_unavailable());
  return {};
}

MailResult<void> CredentialEmailSecretStore::clear() {
  auto store = credentials(data_folder_);
  if (!store.remove(kSecretEntryName)) return mail_error(secret_store_unavailable());
  // The legacy file must go too: get() would otherwise find no entry, read the file and bring the
  // cleared secret back. A file that does not exist leaves ec unset, so its absence is no error.
  std::error_code ec;
  std::filesystem::remove(data_folder_ / kLegacySecretFileName, ec);
  if (ec) return mail_error(secret_store_unavailable());
  return {};
}

std::unique_ptr<EmailSecretStore> open_secret_store(const EmailDeps& deps) {
  if (deps.secret_store) return deps.secret_store();
  return std::make_unique<CredentialEmailSecretStore>(deps.data_folder);
}

types::EmailSenderSettings normalize_settings_for_save(types::EmailSenderSettings s) {
  s.sender_email = std::string(unicode::trim(s.sender_email));
  s.sender_name = std::string(unicode::trim(s.sender_name));
  s.smtp_host = std::string(unicode::trim(s.smtp_host));
  s.username = std::string(unicode::trim(s.username));
  s.recipient_email = std::string(unicode::trim(s.recipient_email));
  // Settings that cannot be resolved are still saved, trimmed but otherwise as given.
  auto effective = resolve_effective_settings(s);
  return effective ? *effective : s;
}

// The lock is held from the read to the set: two savers starting from the same old copy could
// otherwise lose one change. The callback runs under it and must not save settings itself, because
// one thread cannot lock a std::mutex twice.
Result<types::AppSettings> save_settings_change(const EmailDeps& deps,
                                                const std::function<void(types::AppSettings&)>& change) {
  std::unique_lock<std::mutex> writer;
  if (deps.settings_writer_lock) writer = std::unique_lock(*deps.settings_writer_lock);
  auto before = deps.settings->get();
  auto after = before;
  change(after);
  // A failed write returns here, before the shared settings change. What is shared afterwards is
  // the writer's answer, not the local copy.
  auto saved = TRY(storage::update_settings(deps.settings_path, before, after, deps.settings_set_aside));
  deps.settings->set(saved);
  return saved;
}

void announce_settings_saved(const EmailDeps& deps) {
  if (deps.settings_saved) deps.settings_saved();
}

MailResult<EmailSenderSettingsView> get_email_sender_settings_core(const EmailDeps& deps, EmailSecretStore& store) {
  auto settings = deps.settings->get().email_sender;
  auto secret = store.get();
  if (!secret) return mail_error(secret.error());
  return EmailSenderSettingsView{.settings = std::move(settings), .secret_configured = secret->has_value()};
}

MailResult<EmailSenderSettingsView> update_email_sender_settings_core(const EmailDeps& deps, EmailSecretStore& store,
                                                                      const UpdateEmailSenderSettingsRequest& request) {
  auto to_save = normalize_settings_for_save(request.settings);
  auto secret = unicode::trimmed_or_none(request.secret);
  auto saved = save_settings_change(deps, [&](types::AppSettings& s) { s.email_sender = to_save; });
  if (!saved)
    return mail_error(make_error(EmailSendErrorCode::Unknown, "failed to write email sender settings: " + saved.error()));
  // The settings changed whatever the secret store answers next.
  struct Announce {
    // The destructor covers the early error returns below as well as the normal end, and it runs
    // after the secret was dealt with.
    const EmailDeps& deps;
    ~Announce() { announce_settings_saved(deps); }
  } announce{deps};
  // Clearing comes before setting, so a request that asks for both ends with the new secret
  // stored. An error from here on leaves the new settings saved.
  if (request.clear_secret)
    if (auto cleared = store.clear(); !cleared) return mail_error(cleared.error());
  bool configured = false;
  if (secret) {
    if (auto set = store.set(*secret); !set) return mail_error(set.error());
    configured = true;
  } else if (!request.clear_secret) {
    // Neither set nor cleared, so only the store can tell whether a secret exists.
    auto current = store.get();
    if (!current) return mail_error(current.error());
    configured = current->has_value();
  }
  return EmailSenderSettingsView{.settings = saved->email_sender, .secret_configured = configured};
}

MailResult<EmailSendResult> send_test_email_core(const EmailDeps& deps, EmailSecretStore& store,
                                                 const SendTestEmailRequest& request) {
  auto settings = deps.settings->get().email_sender;
  if (!settings.enabled) return mail_error(make_error(EmailSendErrorCode::Disabled, "Email sender is disabled."));
  auto recipient = unicode::trimmed_or_none(request.recipient);
  std::string to = recipient ? *recipient : std::string(unicode::trim(settings.recipient_email));
  if (to.empty() || !session_continuation::is_valid_email_address(to)) return mail_error(invalid_recipient());
  // Read after the enabled and recipient checks, so the store is left alone for a mail that cannot
  // go out.
  auto secret = store.get();
  if (!secret) return mail_error(secret.error());
  if (!*secret) return mail_error(missing_secret());
  return send_email(settings, **secret,
                    EmailSendRequest{.to = to,
                                     .subject = "Ravik email test",
                                     .body = "This is a Ravik test email. If you received it, your SMTP settings work."});
}

}  // namespace tolvex::email
