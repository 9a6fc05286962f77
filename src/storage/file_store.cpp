/*
 * Reads and writes whole JSON files, with writers serialised by a lock file beside the target.
 * Both public writers share one template, which takes the lock, serialises the value and replaces
 * the file before the lock is dropped.
 */
#include "storage/file_store.h"

#include <nlohmann/json.hpp>

#include "storage/file_read.h"
#include "types/json_io.h"

namespace tolvex::storage {
namespace fs = std::filesystem;

namespace {

constexpr LockFileScheme kStorageScheme{
    .wait = &kStorageLockWait,
    .poll = std::chrono::milliseconds(25),
    .write_pid = true,
    .timeout_message = "Timed out waiting for storage file lock: {}",
};

template <class J>
Status write_json(const fs::path& path, const J& value) {
  // The lock covers this write alone. A change based on the current content needs the lock around
  // its read too, as with_storage_lock gives, or another writer's update in between is lost.
  auto lock = TRY(acquire_storage_lock(path));
  std::string text = TRY(to_pretty_json(path, value));
  return core::write_string_atomically(path, text);
}

}  // namespace

fs::path storage_lock_path(const fs::path& target) { return lock_path_appending(target); }

Result<StorageFileLock> acquire_storage_lock(const fs::path& target) {
  return LockFile::acquire(storage_lock_path(target), kStorageScheme);
}

Result<std::optional<nlohmann::json>> read_json_file(const fs::path& path) {
  auto text = read_utf8_file_if_present(path);
  if (!text) return Errf("failed to read {}: {}", path.string(), text.error());
  // Only an absent file gives nullopt; an empty one goes on to the parser.
  if (!*text) return std::optional<nlohmann::json>();
  auto value = types::parse_json_text(**text);
  if (!value) return Errf("failed to parse {}: {}", path.string(), value.error());
  return std::optional<nlohmann::json>(std::move(*value));
}

Status write_json_file(const fs::path& path, const nlohmann::json& value) { return write_json(path, value); }
// ordered_json keeps keys in insertion order where json sorts them, so this overload preserves the
// caller's order in the file.
Status write_json_file(const fs::path& path, const nlohmann::ordered_json& value) { return write_json(path, value); }

// The record layer's writer repairs text that is not UTF-8 instead of failing,
// so this never answers "failed to serialize"; the form stays for callers.
Result<std::string> to_pretty_json(const fs::path&, const nlohmann::json& value) {
  return types::write_json(value, types::JsonForm::File);
}
Result<std::string> to_pretty_json(const fs::path&, const nlohmann::ordered_json& value) {
  return types::write_json(value, types::JsonForm::File);
}

}  // namespace tolvex::storage
