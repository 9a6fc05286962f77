/*
 * Tests the email secret store and the sender settings functions on top of it, in a temporary home
 * and data folder. The first test follows a secret from a legacy JSON file into the store and out
 * again by clear. The second sends one request three times, changing only its secret fields, and
 * compares the returned view, the shared settings, the store and the settings file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sync.h"
#include "email/sender_settings.h"
#include "support/temp_dir.h"

namespace tolvex::email {
namespace {

// Without a Secret Service the credential store is the user-only file.
TEST(MailSecretStore, LegacyFileIsMovedOnceAndBrokenOneIsUnavailable) {
  testing::TempHome home;
  testing::TempDir data;
  data.write("email-sender-secret.json", R"({"secret":"  code 1  ","other":1})");
  CredentialEmailSecretStore store(data.path());
  auto secret = store.get();
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, "code 1");
  EXPECT_FALSE(std::filesystem::exists(data / "email-sender-secret.json"));
  EXPECT_EQ(*store.get(), "code 1");  // now from the credential store

  ASSERT_TRUE(store.clear());
  // The outer result succeeds and holds an empty optional: having no secret is not an error.
  EXPECT_EQ(*store.get(), std::nullopt);
  // A legacy file that does not parse must give an error, so it cannot be mistaken for having no
  // secret.
  data.write("email-sender-secret.json", "{not json");
  auto broken = store.get();
  ASSERT_FALSE(broken);
  EXPECT_EQ(encode_email_error(broken.error()),
            R"(EMAIL_SEND_ERROR:{"code":"secret_store_unavailable","retryable":true,"userMessage":"Email secret store is unavailable.","detail":{}})");
}

TEST(MailSecretStore, UpdateSavesNormalisedSettingsAndKeepsOrClearsTheSecret) {
  testing::TempHome home;
  testing::TempDir data;
  auto settings = std::make_shared<core::Synchronized<types::AppSettings>>();
  EmailDeps deps{.settings = settings, .settings_path = data / "settings.json", .data_folder = data.path()};
  CredentialEmailSecretStore store(data.path());
  UpdateEmailSenderSettingsRequest request{
      .settings = {.provider = types::EmailSenderProvider::Qq, .sender_email = " me@x.test ", .smtp_port = 25},
      .secret = " s3cret "};
  auto view = update_email_sender_settings_core(deps, store, request);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->secret_configured);
  // The request names no host; it is filled in from the provider.
  EXPECT_EQ(view->settings.smtp_host, "smtp.qq.com");
  EXPECT_EQ(view->settings.sender_email, "me@x.test");
  EXPECT_EQ(settings->get().email_sender, view->settings);
  EXPECT_EQ(*store.get(), "s3cret");
  // A blank secret leaves the kept one in place, so the view still reports it as configured.
  request.secret = "   ";
  EXPECT_TRUE(update_email_sender_settings_core(deps, store, request)->secret_configured);
  // The secret is still blank here, so the flag alone makes the difference between keeping and
  // clearing.
  request.clear_secret = true;
  EXPECT_FALSE(update_email_sender_settings_core(deps, store, request)->secret_configured);
  EXPECT_FALSE(get_email_sender_settings_core(deps, store)->secret_configured);
  // The settings file never holds the secret.
  EXPECT_EQ(data.read("settings.json").find("s3cret"), std::string::npos);
  // A disabled sender fails first, whatever else is missing.
  EXPECT_EQ(send_test_email_core(deps, store, {}).error().code, EmailSendErrorCode::Disabled);
}

}  // namespace
}  // namespace tolvex::email
