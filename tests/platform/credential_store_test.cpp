/*
 * Checks that credentials go to a private JSON file when no Secret Service can be reached, and
 * that several secrets in it are kept apart.
 */
#include "platform/credential_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::platform {
namespace {
namespace fs = std::filesystem;

TEST(CredentialFallback, PrivateFileWhenNoSecretServiceAnswers) {
  env::ScopedOverrides saved;
  // Without a bus address the keyring cannot answer; the saved overrides keep this change inside
  // the test.
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  testing::TempDir data;
  // The "sub" folder does not exist yet, so the first store has to create it.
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

}  // namespace
}  // namespace tolvex::platform
