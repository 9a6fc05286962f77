#pragma once
// Secrets outside the settings file: the Secret Service when one answers on
// the session bus, else a JSON file of the data folder readable only by the
// user.
//
//   CredentialStore store(data_folder / "credentials.json");
//   TRY(store.store("remoteBackendToken", token));
//   auto token = TRY(store.load("remoteBackendToken"));   // nullopt when none

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::storage {

// Where one secret is kept.
enum class SecretPlace { None, Keyring, File };

class CredentialStore {
 public:
  // `fallback_file` also names the entries in the keyring (its folder is
  // part of their attributes), so programs sharing a data folder share them.
  explicit CredentialStore(std::filesystem::path fallback_file);

  Status store(std::string_view name, std::string_view secret);
  Result<std::optional<std::string>> load(std::string_view name);
  Status remove(std::string_view name);

  // Where the named secret is, from the fallback file's index alone: the
  // keyring is not asked, so this never waits on it.
  Result<SecretPlace> place(std::string_view name) const;
  const std::filesystem::path& fallback_file() const { return fallback_file_; }

  // Whether a Secret Service answered the last call (tests, diagnostics).
  bool used_secret_service() const { return used_secret_service_; }

 private:
  std::filesystem::path fallback_file_;
  bool used_secret_service_ = false;
};

}  // namespace tolvex::storage
