// Runs inside a private D-Bus session with a real keyring daemon.
#include "storage/credential_store.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "storage/settings_store.h"
#include "support/keyring.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// Each test gets its own fixture object and with it its own daemon_, which lives until that test
// ends. Where the daemon gives a reason to skip, the test is skipped; a daemon that should run but
// is not ready is a failure.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!daemon_.skip_reason().empty()) GTEST_SKIP() << daemon_.skip_reason();
    ASSERT_TRUE(daemon_.ready()) << daemon_.failure();
  }

  // The daemon takes a moment to claim its bus name.
  bool store_with_retry(CredentialStore& store, std::string_view name, std::string_view secret) {
    for (auto deadline = testing::hang_deadline(); !deadline.expired();) {
      // A successful store is not enough, since it may have landed in the fallback file while the
      // daemon was still starting. Only a store that used the Secret Service ends the wait.
      if (store.store(name, secret) && store.used_secret_service()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  testing::KeyringDaemon daemon_;
};

TEST_F(Keyring, SecretsLiveInTheKeyringNotInTheFile) {
  TempDir data;
  fs::path fallback = data / "credentials.json";
  CredentialStore store(fallback);
  ASSERT_TRUE(store_with_retry(store, "remoteBackendToken", "s3cret"));
  // The file may exist from early tries that fell back, but it must no longer hold the secret.
  EXPECT_FALSE(fs::exists(fallback) && testing::read_file(fallback).find("s3cret") != std::string::npos);
  EXPECT_EQ(store.load("remoteBackendToken").value(), "s3cret");
  EXPECT_TRUE(store.used_secret_service());

  // Another data folder does not see it.
  TempDir other;
  CredentialStore elsewhere(other / "credentials.json");
  // Not found is a successful load with an empty optional, not an error.
  EXPECT_FALSE(elsewhere.load("remoteBackendToken").value().has_value());

  ASSERT_TRUE(store.remove("remoteBackendToken"));
  EXPECT_FALSE(store.load("remoteBackendToken").value().has_value());
}

TEST_F(Keyring, SettingsTokensSurviveARestartThroughTheKeyring) {
  TempDir data;
  fs::path settings = data / "settings.json";
  // Wait for the daemon through a plain store first.
  CredentialStore probe(data / "probe" / "credentials.json");
  // write_settings is called without a retry, so the daemon must be up by now. The probe has a
  // folder of its own, which keeps its fallback file away from the credentials.json checked below.
  ASSERT_TRUE(store_with_retry(probe, "probe", "x"));

  types::AppSettings s;
  s.remote_backend_token = "remote-token-value";
  ASSERT_TRUE(write_settings(settings, s));
  EXPECT_EQ(testing::read_file(settings).find("remote-token-value"), std::string::npos);
  EXPECT_EQ(testing::read_file(data / "credentials.json").find("remote-token-value"), std::string::npos);
  EXPECT_EQ(read_settings(settings)->remote_backend_token, "remote-token-value");
  auto places = secret_places(settings);
  ASSERT_TRUE(places) << places.error();
  EXPECT_EQ(places->remote_backend_token, SecretPlace::Keyring);
  // A token that was never set is reported as None, not as stored somewhere.
  EXPECT_EQ(places->web_service_token, SecretPlace::None);
  // Saving with the token unset must also delete the stored secret, or the next read would bring
  // it back.
  s.remote_backend_token.reset();
  ASSERT_TRUE(write_settings(settings, s));
  EXPECT_FALSE(read_settings(settings)->remote_backend_token.has_value());
}

}  // namespace
}  // namespace tolvex::storage
