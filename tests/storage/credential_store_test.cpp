#include "storage/credential_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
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

}  // namespace
}  // namespace tolvex::storage
