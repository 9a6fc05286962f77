// Settings saves and the keyring, inside a private D-Bus session: a save that
// changes no secret never calls the keyring (which may want its password, or
// not answer, for seconds); one that changes a secret does.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/secret_service.h"
#include "storage/credential_store.h"
#include "storage/settings_store.h"
#include "support/keyring.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// No keyring runs, but the bus would start one on the first call (bus
// activation), locked behind a password prompt nobody answers.
TEST(SettingsSecretsWithoutKeyring, ASaveOfAnythingElseNeverCallsTheKeyring) {
  TempDir data;
  fs::path settings_path = data / "settings.json";
  // As a first save without a keyring leaves it: the token in the user-only file.
  testing::write_file(data / "credentials.json",
                      R"({"file": {"remoteBackendToken": "kept-in-file"}, "keyring": []})");
  ::chmod((data / "credentials.json").c_str(), 0600);
  testing::write_file(settings_path, "{}");
  types::AppSettings before = read_settings(settings_path).value();
  ASSERT_EQ(before.remote_backend_token, "kept-in-file");
  ASSERT_FALSE(testing::secret_service_owned()) << "a keyring already runs on this bus";
  auto credentials_inode = inode_of(data / "credentials.json");

  for (int flip = 0; flip < 3; ++flip) {
    types::AppSettings after = before;
    after.usage_show_remaining = !before.usage_show_remaining;
    auto saved = update_settings(settings_path, before, after);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->usage_show_remaining, after.usage_show_remaining);
    EXPECT_EQ(saved->remote_backend_token, "kept-in-file") << "the held secret stays";
    before = *saved;
  }
  EXPECT_EQ(inode_of(data / "credentials.json"), credentials_inode) << "the credential store was not written";
  EXPECT_FALSE(testing::secret_service_owned()) << "a save started the keyring through the bus";
  EXPECT_EQ(testing::read_file(settings_path).find("kept-in-file"), std::string::npos);
  EXPECT_EQ(read_settings(settings_path)->remote_backend_token, "kept-in-file");
}

TEST(SettingsSecretsWithKeyring, OnlyAChangedSecretGoesToTheKeyring) {
  testing::KeyringDaemon daemon;
  if (!daemon.skip_reason().empty()) GTEST_SKIP() << daemon.skip_reason();
  ASSERT_TRUE(daemon.ready()) << daemon.failure();
  TempDir data;
  fs::path settings_path = data / "settings.json";
  const std::string folder = data.path().string();

  types::AppSettings before;
  types::AppSettings after = before;
  after.remote_backend_token = "first-secret";
  // The daemon takes a moment before it answers its first call.
  ASSERT_TRUE(testing::eventually([&] {
    auto saved = update_settings(settings_path, before, after);
    auto in_keyring = platform::secret_lookup(folder, "remoteBackendToken");
    return saved && in_keyring && *in_keyring == std::optional<std::string>("first-secret");
  }));
  EXPECT_EQ(testing::read_file(data / "credentials.json").find("first-secret"), std::string::npos);
  before = read_settings(settings_path).value();
  ASSERT_EQ(before.remote_backend_token, "first-secret");

  // Behind the program's back the entry goes; a save of a checkbox must not
  // put it back, since it must not call the keyring at all.
  ASSERT_TRUE(platform::secret_clear(folder, "remoteBackendToken"));
  after = before;
  after.usage_show_remaining = !before.usage_show_remaining;
  auto saved = update_settings(settings_path, before, after);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->remote_backend_token, "first-secret");
  EXPECT_EQ(platform::secret_lookup(folder, "remoteBackendToken").value(), std::nullopt);

  // A changed secret does go there.
  before = *saved;
  after = before;
  after.remote_backend_token = "second-secret";
  saved = update_settings(settings_path, before, after);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(platform::secret_lookup(folder, "remoteBackendToken").value(), std::optional<std::string>("second-secret"));
  EXPECT_EQ(read_settings(settings_path)->remote_backend_token, "second-secret");
}

}  // namespace
}  // namespace tolvex::storage
