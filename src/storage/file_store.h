#pragma once
// The JSON file store: lock files beside guarded files, atomic replacement and
// tolerant reads. Writers hold the target's lock; readers take none and rely
// on the atomic replacement.
//
//   TRY(with_storage_lock(path, [&]() -> Status {
//     auto current = TRY(read_json_file(path));
//     ... change ...
//     return core::write_string_atomically(path, to_pretty_json(value));
//   }));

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

inline constexpr core::NamedTimeout kStorageLockWait{"storage.lock_wait", std::chrono::seconds(5)};

// The guard of one held storage lock; deletes its lock file when dropped.
using StorageFileLock = LockFile;

// "settings.json" is guarded by "settings.json.lock" in the same folder.
std::filesystem::path storage_lock_path(const std::filesystem::path& target);

// Waits up to 5 s (25 ms steps); "Timed out waiting for storage file lock: {}".
Result<StorageFileLock> acquire_storage_lock(const std::filesystem::path& target);

// nullopt when the file is absent; "failed to read {}: {}" / "failed to parse {}: {}"
// with the record layer's reader text.
Result<std::optional<nlohmann::json>> read_json_file(const std::filesystem::path& path);

// Pretty JSON, two-space indent, no final line feed; written under the lock.
Status write_json_file(const std::filesystem::path& path, const nlohmann::json& value);
Status write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value);

// Serialises as the store writes, through the record layer's writer.
Result<std::string> to_pretty_json(const std::filesystem::path& path, const nlohmann::json& value);
Result<std::string> to_pretty_json(const std::filesystem::path& path, const nlohmann::ordered_json& value);

// Runs op while holding the target's lock; the lock is released whatever op
// answers. op returns a Result of any type.
template <class F>
auto with_storage_lock(const std::filesystem::path& target, F&& op) -> decltype(op()) {
  auto lock = acquire_storage_lock(target);
  if (!lock) return std::unexpected<std::string>(std::move(lock).error());
  return std::forward<F>(op)();
}

}  // namespace tolvex::storage
