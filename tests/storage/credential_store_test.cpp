#include "storage/credential_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;

TEST(CredentialFallback, PrivateFileWhenNoSecretServiceAnswers) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  testing::TempDir data;
  fs::path file = data / "sub" / "credentials.json";
  CredentialStore store(file);
  EXPECT_FALSE(store.load("webServiceToken").value().has_value());
  ASSERT_TRUE(store.store("webServiceToken", "abc"));
  ASSERT_TRUE(store.store("remoteBackendToken", "def"));
  EXPECT_FALSE(store.used_secret_service());
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store.load("webServiceToken").value(), "abc");
  ASSERT_TRUE(store.remove("webServiceToken"));
  EXPECT_FALSE(store.load("webServiceToken").value().has_value());
  EXPECT_EQ(store.load("remoteBackendToken").value(), "def");
}

// The file holds secrets: one that does not parse is kept, never emptied and
// overwritten.
TEST(CredentialFallback, BrokenFileIsKeptAsideWithItsSecrets) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  testing::TempDir data;
  fs::path file = data / "credentials.json";
  testing::write_file(file, "{\"file\": {\"webServiceToken\": \"old\"},");
  ::chmod(file.c_str(), 0600);
  CredentialStore store(file);
  EXPECT_FALSE(store.load("webServiceToken").value().has_value());
  ASSERT_TRUE(store.store("remoteBackendToken", "new"));
  EXPECT_EQ(store.load("remoteBackendToken").value(), "new");
  std::vector<fs::path> kept;
  for (auto& e : fs::directory_iterator(data.path()))
    if (e.path().filename().string().starts_with("credentials.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testing::read_file(kept[0]), "{\"file\": {\"webServiceToken\": \"old\"},");
  struct stat st{};
  ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Where a secret is kept is read from the file's index: it says the keyring
// for a name put there without asking the keyring (there is no bus here),
// and the file for one that fell back to it.
TEST(CredentialFallback, WhereEachSecretIsKeptComesFromTheFileAlone) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  testing::TempDir data;
  auto settings = data / "settings.json";
  auto places = secret_places(settings);
  ASSERT_TRUE(places) << places.error();
  EXPECT_EQ(places->file, data / "credentials.json");
  EXPECT_EQ(places->remote_backend_token, SecretPlace::None);
  EXPECT_EQ(places->web_service_token, SecretPlace::None);

  types::AppSettings s;
  s.web_service_token = "a-web-token-long-enough";
  ASSERT_TRUE(write_settings(settings, s));
  places = secret_places(settings);
  ASSERT_TRUE(places) << places.error();
  EXPECT_EQ(places->web_service_token, SecretPlace::File);
  EXPECT_EQ(places->remote_backend_token, SecretPlace::None);

  // A name the keyring took earlier, as the index records it.
  testing::write_file(data / "credentials.json", R"({"file": {"webServiceToken": "w"}, "keyring": ["remoteBackendToken"]})");
  CredentialStore store(data / "credentials.json");
  EXPECT_EQ(store.place("remoteBackendToken").value(), SecretPlace::Keyring);
  EXPECT_EQ(store.place("webServiceToken").value(), SecretPlace::File);
  EXPECT_FALSE(store.used_secret_service());
}

}  // namespace
}  // namespace tolvex::storage
