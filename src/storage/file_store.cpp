#include "storage/file_store.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "storage/file_read.h"
#include "storage/os_error.h"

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
Result<std::optional<J>> read_json_as(const fs::path& path) {
  // Only a file that is not there is "no record"; a folder we may not search
  // is an error, or the next write would replace data we could not read.
  if (int err = stat_error(path); err != 0) {
    if (is_missing_error(err)) return std::optional<J>();
    return Errf("failed to read {}: {}", path.string(), os_error_text(err));
  }
  auto text = read_utf8_file(path);
  if (!text) return Errf("failed to read {}: {}", path.string(), text.error());
  try {
    return std::optional<J>(J::parse(*text));
  } catch (const std::exception& e) {
    return Errf("failed to parse {}: {}", path.string(), e.what());
  }
}

template <class J>
Result<std::string> pretty(const fs::path& path, const J& value) {
  try {
    return value.dump(2);
  } catch (const std::exception& e) {
    return Errf("failed to serialize {}: {}", path.string(), e.what());
  }
}

template <class J>
Status write_json(const fs::path& path, const J& value) {
  auto lock = TRY(acquire_storage_lock(path));
  std::string text = TRY(pretty(path, value));
  return core::write_string_atomically(path, text);
}

}  // namespace

fs::path storage_lock_path(const fs::path& target) { return lock_path_appending(target); }

Result<StorageFileLock> acquire_storage_lock(const fs::path& target) {
  return LockFile::acquire(storage_lock_path(target), kStorageScheme);
}

Result<std::optional<nlohmann::json>> read_json_file(const fs::path& path) {
  return read_json_as<nlohmann::json>(path);
}
Result<std::optional<nlohmann::ordered_json>> read_ordered_json_file(const fs::path& path) {
  return read_json_as<nlohmann::ordered_json>(path);
}

Status write_json_file(const fs::path& path, const nlohmann::json& value) { return write_json(path, value); }
Status write_json_file(const fs::path& path, const nlohmann::ordered_json& value) { return write_json(path, value); }

Result<std::string> to_pretty_json(const fs::path& path, const nlohmann::json& value) { return pretty(path, value); }
Result<std::string> to_pretty_json(const fs::path& path, const nlohmann::ordered_json& value) {
  return pretty(path, value);
}

}  // namespace tolvex::storage
