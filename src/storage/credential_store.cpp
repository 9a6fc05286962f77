#include "storage/credential_store.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/secret_service.h"
#include "storage/json_store.h"

namespace tolvex::storage {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The fallback file holds {"file": {name: secret}, "keyring": [name, ...]}:
// secrets kept here, and the names of those kept in the keyring, so that the
// keyring is only asked about what was put there (no bus traffic, and no
// unlock prompt, for a user who never stored a token).
struct Index {
  json file = json::object();
  std::vector<std::string> keyring;

  bool in_keyring(std::string_view name) const {
    return std::find(keyring.begin(), keyring.end(), name) != keyring.end();
  }
};

// Under the file's lock. A file that does not parse is kept aside (with its
// mode, 0600) and the store starts over: settings can still be saved, and the
// secrets in the broken file are not lost.
Result<Index> read_index(const fs::path& path) {
  auto raw = TRY(read_json_store(path, MalformedPolicy::KeepAsideAndStartEmpty));
  Index index;
  if (!raw || !raw->is_object()) return index;
  if (auto it = raw->find("file"); it != raw->end() && it->is_object()) index.file = *it;
  if (auto it = raw->find("keyring"); it != raw->end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) index.keyring.push_back(n.get<std::string>());
  return index;
}

Status write_index(const fs::path& path, const Index& index) {
  if (index.file.empty() && index.keyring.empty() && !fs::exists(path)) return {};
  return write_json_store(path, json{{"file", index.file}, {"keyring", index.keyring}}, FileAccess::Private);
}

// Reads, changes and writes the index under the file's lock. The keyring is
// never called in here: it may take long, and other programs share the file.
template <class Change>
Status change_index(const fs::path& path, Change&& change) {
  return with_storage_lock(path, [&]() -> Status {
    Index index = TRY(read_index(path));
    if (!change(index)) return {};
    return write_index(path, index);
  });
}

Result<Index> read_index_locked(const fs::path& path) {
  return with_storage_lock(path, [&] { return read_index(path); });
}

}  // namespace

CredentialStore::CredentialStore(fs::path fallback_file) : fallback_file_(std::move(fallback_file)) {}

Status CredentialStore::store(std::string_view name, std::string_view secret) {
  used_secret_service_ = false;
  std::string n(name);
  if (platform::session_bus_present()) {
    auto stored = platform::secret_store(fallback_file_.parent_path().string(), n, secret);
    if (stored) {
      used_secret_service_ = true;
      // The keyring holds it now; no copy stays in the file.
      return change_index(fallback_file_, [&](Index& index) {
        index.file.erase(n);
        if (!index.in_keyring(n)) index.keyring.push_back(n);
        return true;
      });
    }
    log::warn("[credentials] secret service store failed: {}", stored.error());
  }
  return change_index(fallback_file_, [&](Index& index) {
    index.file[n] = std::string(secret);
    return true;
  });
}

Result<std::optional<std::string>> CredentialStore::load(std::string_view name) {
  used_secret_service_ = false;
  Index index = TRY(read_index_locked(fallback_file_));
  std::string n(name);
  if (index.in_keyring(n) && platform::session_bus_present()) {
    auto value = platform::secret_lookup(fallback_file_.parent_path().string(), n);
    if (value) {
      used_secret_service_ = true;
      if (*value) return value;
    } else {
      log::warn("[credentials] secret service lookup failed: {}", value.error());
    }
  }
  auto it = index.file.find(n);
  if (it == index.file.end() || !it->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

Result<SecretPlace> CredentialStore::place(std::string_view name) const {
  Index index = TRY(read_index_locked(fallback_file_));
  std::string n(name);
  if (auto it = index.file.find(n); it != index.file.end() && it->is_string()) return SecretPlace::File;
  if (index.in_keyring(n)) return SecretPlace::Keyring;
  return SecretPlace::None;
}

Status CredentialStore::remove(std::string_view name) {
  used_secret_service_ = false;
  std::string n(name);
  Index before = TRY(read_index_locked(fallback_file_));
  bool cleared_keyring = false;
  if (before.in_keyring(n) && platform::session_bus_present()) {
    auto cleared = platform::secret_clear(fallback_file_.parent_path().string(), n);
    if (cleared) {
      used_secret_service_ = true;
      cleared_keyring = true;
    } else {
      // Keep the name: the next save tries again. Saving must not fail
      // because a keyring is unwell.
      log::warn("[credentials] secret service clear failed: {}", cleared.error());
    }
  }
  return change_index(fallback_file_, [&](Index& index) {
    bool changed = index.file.erase(n) > 0;
    if (cleared_keyring && index.in_keyring(n)) {
      std::erase(index.keyring, n);
      changed = true;
    }
    return changed;
  });
}

}  // namespace tolvex::storage
