#pragma once
// The JSON file store: JSON documents kept in files of their own (client
// stores, the input history, the credential fallback), the lock files that
// guard them and the one reader and writer, through the record layer. Writers
// hold the target's lock; readers take none and rely on the atomic
// replacement. What a file that does not parse means is the caller's choice,
// given at every read, so no store of user data is emptied and then
// overwritten without anyone deciding it.
//
//   TRY(with_storage_lock(path, [&]() -> Status {
//     auto doc = TRY(read_json_store(path, MalformedPolicy::Error));  // nullopt: no file
//     ... change ...
//     return write_json_store(path, next);
//   }));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/file_io.h"
#include "core/result.h"
#include "storage/lock_file.h"

namespace tolvex::storage {

// ---- the lock ----

inline constexpr core::NamedTimeout kStorageLockWait{"storage.lock_wait", std::chrono::seconds(5)};

// The guard of one held storage lock; deletes its lock file when dropped.
using StorageFileLock = LockFile;

// "settings.json" is guarded by "settings.json.lock" in the same folder.
std::filesystem::path storage_lock_path(const std::filesystem::path& target);

// Waits up to 5 s (25 ms steps); "Timed out waiting for storage file lock: {}".
Result<StorageFileLock> acquire_storage_lock(const std::filesystem::path& target);

// Runs op while holding the target's lock; the lock is released whatever op
// answers. op returns a Result of any type.
template <class F>
auto with_storage_lock(const std::filesystem::path& target, F&& op) -> decltype(op()) {
  auto lock = acquire_storage_lock(target);
  if (!lock) return std::unexpected(std::move(lock).error());
  return std::forward<F>(op)();
}

// ---- reading and writing ----

enum class MalformedPolicy : std::uint8_t {
  // The reader's text ("expected value at line 1 column 10"); the file stays.
  Error,
  // The file is kept beside itself as "{name}.corrupt-<ms>" and the store
  // reads as absent. Call it under the file's lock, so that a file another
  // writer has just replaced is never the one moved away.
  KeepAsideAndStartEmpty,
};

// nullopt when there is no file. A file that cannot be read answers the
// operating system's text, and so does a folder we may not search: calling
// that "no file" would let the next write replace data we could not see.
Result<std::optional<nlohmann::json>> read_json_store(const std::filesystem::path& path, MalformedPolicy policy);

enum class FileAccess : std::uint8_t {
  Shared,   // 0666 before the umask
  Private,  // 0600, whatever mode the file had
};

// Pretty, two-space indent, no final line feed; replaced atomically, folders
// created. Errors are the atomic writer's. Call it under the file's lock.
Status write_json_store(const std::filesystem::path& path, const nlohmann::json& value,
                        FileAccess access = FileAccess::Shared);

// Moves a file beside itself as "{name}.corrupt-<ms>" and logs where it went
// (or why it could not). For stores whose records have their own reader.
// Answers the kept copy's path; none when the move failed.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path);

}  // namespace tolvex::storage
