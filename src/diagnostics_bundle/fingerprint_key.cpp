/*
 * Hands out one 32-byte key per data folder: it takes a lock within the process, then one between
 * processes, and only then loads the stored key or makes and stores a new one.
 */
#include "diagnostics_bundle/fingerprint_key.h"

#include <mutex>

#include "core/crypto.h"
#include "storage/credential_store.h"
#include "storage/json_store.h"

namespace tolvex::diagnostics_bundle {

namespace {
constexpr std::size_t kKeyBytes = 32;
}  // namespace

Result<std::string> load_or_create_fingerprint_key(const std::filesystem::path& data_dir) {
  auto fail = [](const std::string& cause) { return Err("failed to load diagnostics fingerprint key: " + cause); };
  // An empty folder would make the paths below relative to the working directory.
  if (data_dir.empty()) return fail("no data folder");
  static std::mutex in_process;
  std::lock_guard guard(in_process);
  auto file = data_dir / "credentials.json";
  // Also between processes sharing the data folder.
  auto lock = storage::acquire_storage_lock(data_dir / "diagnostics-fingerprint-key");
  if (!lock) return fail(lock.error());
  storage::CredentialStore store(file);
  auto stored = store.load(kFingerprintKeyEntry);
  if (!stored) return fail(stored.error());
  if (*stored) {
    auto key = crypto::base64_decode(**stored);
    if (key && key->size() == kKeyBytes) return *key;
    // A damaged entry fingerprints nothing comparable any more: start a new key.
  }
  auto key = crypto::random_bytes(kKeyBytes);
  // The new key is returned only once it is stored; otherwise the next call would make a different
  // one.
  if (auto saved = store.store(kFingerprintKeyEntry, crypto::base64_encode(key)); !saved) return fail(saved.error());
  return key;
}

}  // namespace tolvex::diagnostics_bundle
