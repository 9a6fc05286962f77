#pragma once
// The sender settings commands and the one login secret, kept in the
// credential store (entry "emailSenderSecret"); a secret file of earlier
// versions is moved in once and removed.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sync.h"
#include "email/smtp.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"

namespace tolvex::email {

class EmailSecretStore {
 public:
  virtual ~EmailSecretStore() = default;
  virtual MailResult<std::optional<std::string>> get() = 0;
  virtual MailResult<void> set(const std::string& secret) = 0;
  virtual MailResult<void> clear() = 0;
};

inline constexpr std::string_view kSecretEntryName = "emailSenderSecret";
inline constexpr std::string_view kLegacySecretFileName = "email-sender-secret.json";
inline constexpr std::string_view kCredentialsFileName = "credentials.json";

class CredentialEmailSecretStore final : public EmailSecretStore {
 public:
  explicit CredentialEmailSecretStore(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}
  MailResult<std::optional<std::string>> get() override;
  MailResult<void> set(const std::string& secret) override;
  MailResult<void> clear() override;

 private:
  std::filesystem::path data_folder_;
};

// What the mail commands use of the application: the settings behind their
// lock, their file (its folder is the data folder) and the lock every
// settings save takes.
struct EmailDeps {
  std::shared_ptr<core::Synchronized<types::AppSettings>> settings;
  std::filesystem::path settings_path;
  std::filesystem::path data_folder;
  std::mutex* settings_writer_lock = nullptr;
  // Told when a save found settings.json malformed and kept it aside.
  storage::SetAsideNotice settings_set_aside;
  // Called once a mail command's save went through, so every open page reads
  // the settings again (and the start's notice of a bad file ends). Unset:
  // nothing.
  std::function<void()> settings_saved;
  // The secret store; unset: the credential store of the data folder.
  std::function<std::unique_ptr<EmailSecretStore>()> secret_store;
};

std::unique_ptr<EmailSecretStore> open_secret_store(const EmailDeps& deps);

struct EmailSenderSettingsView {
  types::EmailSenderSettings settings;
  bool secret_configured = false;
};

struct UpdateEmailSenderSettingsRequest {
  types::EmailSenderSettings settings;
  std::optional<std::string> secret;
  bool clear_secret = false;
};

struct SendTestEmailRequest {
  std::optional<std::string> recipient;
};

types::EmailSenderSettings normalize_settings_for_save(types::EmailSenderSettings settings);
MailResult<EmailSenderSettingsView> get_email_sender_settings_core(const EmailDeps& deps, EmailSecretStore& store);
MailResult<EmailSenderSettingsView> update_email_sender_settings_core(const EmailDeps& deps, EmailSecretStore& store,
                                                                      const UpdateEmailSenderSettingsRequest& request);
MailResult<EmailSendResult> send_test_email_core(const EmailDeps& deps, EmailSecretStore& store,
                                                 const SendTestEmailRequest& request);

// Saves one changed copy of the settings under the settings writer lock;
// answers the saved record or the writer's text.
Result<types::AppSettings> save_settings_change(const EmailDeps& deps,
                                                const std::function<void(types::AppSettings&)>& change);

// Tells of a save once the command that made it is done with it (its secret
// written too), never under the writer lock.
void announce_settings_saved(const EmailDeps& deps);

}  // namespace tolvex::email

TOLVEX_DECLARE_RECORD(tolvex::email::EmailSenderSettingsView);
TOLVEX_DECLARE_RECORD(tolvex::email::UpdateEmailSenderSettingsRequest);
TOLVEX_DECLARE_RECORD(tolvex::email::SendTestEmailRequest);
