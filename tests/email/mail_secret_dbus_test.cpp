// Runs inside a private D-Bus session with a real keyring daemon.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sync.h"
#include "email/sender_settings.h"
#include "storage/credential_store.h"
#include "support/keyring.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::email {
namespace {

bool file_holds(const std::filesystem::path& path, std::string_view text) {
  return std::filesystem::exists(path) && testing::read_file(path).find(text) != std::string::npos;
}

// The sender's secret goes to the keyring: neither the settings file nor the
// credentials file ever holds it, a legacy file is moved into the keyring, and
// clearing removes it there.
TEST(MailSecretKeyring, SecretLivesInTheKeyringOnly) {
  testing::KeyringDaemon keyring;
  if (!keyring.skip_reason().empty()) GTEST_SKIP() << keyring.skip_reason();
  ASSERT_TRUE(keyring.ready()) << keyring.failure();
  testing::TempHome home;
  testing::TempDir data;
  auto credentials = data / "credentials.json";
  storage::CredentialStore raw(credentials);
  // The daemon owns its name; its collection may still be on its way.
  ASSERT_TRUE(testing::eventually([&] { return raw.store("probe", "x") && raw.used_secret_service(); }));

  data.write("email-sender-secret.json", R"({"secret":" legacy-code "})");
  CredentialEmailSecretStore store(data.path());
  EXPECT_EQ(*store.get(), "legacy-code");
  EXPECT_FALSE(std::filesystem::exists(data / "email-sender-secret.json"));
  EXPECT_EQ(*raw.load("emailSenderSecret"), "legacy-code");
  EXPECT_TRUE(raw.used_secret_service());

  auto settings = std::make_shared<core::Synchronized<types::AppSettings>>();
  EmailDeps deps{.settings = settings, .settings_path = data / "settings.json", .data_folder = data.path()};
  UpdateEmailSenderSettingsRequest request{
      .settings = {.sender_email = "me@x.test", .smtp_host = "localhost", .smtp_port = 25}, .secret = "new-code"};
  auto view = update_email_sender_settings_core(deps, store, request);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->secret_configured);
  EXPECT_EQ(*raw.load("emailSenderSecret"), "new-code");
  for (const auto& file : {data / "settings.json", credentials}) {
    EXPECT_FALSE(file_holds(file, "new-code")) << file;
    EXPECT_FALSE(file_holds(file, "legacy-code")) << file;
  }

  request.secret = "";
  request.clear_secret = true;
  EXPECT_FALSE(update_email_sender_settings_core(deps, store, request)->secret_configured);
  EXPECT_EQ(*raw.load("emailSenderSecret"), std::nullopt);
}

}  // namespace
}  // namespace tolvex::email
