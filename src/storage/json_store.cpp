/*
 * Turns JSON files into values and back, and moves a malformed file out of the way. Reading has
 * three outcomes: a missing file gives an empty optional, a failed read gives an error, and text
 * that does not parse goes by the caller's policy. Reading and writing never take the lock
 * themselves, so a read-change-write sequence has to run inside one acquisition.
 */
#include "storage/json_store.h"

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"
#include "core/time.h"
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

}  // namespace

fs::path storage_lock_path(const fs::path& target) { return lock_path_appending(target); }

Result<StorageFileLock> acquire_storage_lock(const fs::path& target) {
  return LockFile::acquire(storage_lock_path(target), kStorageScheme);
}

Result<std::optional<nlohmann::json>> read_json_store(const fs::path& path, MalformedPolicy policy) {
  // TRY returns a failed read before the policy is looked at, so KeepAsideAndStartEmpty never
  // moves a file that could not be read.
  auto text = TRY(read_utf8_file_if_present(path));
  if (!text) return std::optional<nlohmann::json>();
  auto value = types::parse_json_text(*text);
  if (value) return std::optional<nlohmann::json>(std::move(*value));
  switch (policy) {
    case MalformedPolicy::Error:
      return Err(std::move(value).error());
    case MalformedPolicy::KeepAsideAndStartEmpty:
      log::warn("[storage] {} does not parse: {}", path.string(), value.error());
      (void)keep_aside(path);
      return std::optional<nlohmann::json>();
  }
  // Both enumerators return above; this covers a policy value outside them.
  return Err(std::move(value).error());
}

Status write_json_store(const fs::path& path, const nlohmann::json& value, FileAccess access) {
  std::string text = types::write_json(value, types::JsonForm::File);
  if (access == FileAccess::Shared) return core::write_string_atomically(path, text);
  return core::replace_file_atomically(path, text, {.new_file_mode = 0600, .create_parent = true, .force_mode = true});
}

std::optional<fs::path> keep_aside(const fs::path& named) {
  // A link's target is kept aside, beside it; the link stays for the write.
  auto followed = core::final_link_target(named);
  const fs::path path = followed ? *followed : named;
  std::error_code ec;
  // Only a regular file is moved: a pipe or a device a link leads to is not
  // the store's own text, and moving a device would take it from the system.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
    // A missing file ends here too, since its status is not that of a regular file.
    log::warn("[storage] {} is not a regular file and stays where it is", path.string());
    return std::nullopt;
  }
  fs::path kept = path;
  // Appending to the whole name keeps the copy in the same folder: a.json at 1700000000000 ms
  // becomes a.json.corrupt-1700000000000.
  kept += fmt::format(".corrupt-{}", now_ms());
  fs::rename(path, kept, ec);
  if (ec) {
    log::warn("[storage] could not keep malformed {}: {}", path.string(), core::os_error_text(ec));
    return std::nullopt;
  }
  log::warn("[storage] kept malformed {} as {}", path.string(), kept.string());
  return kept;
}

}  // namespace tolvex::storage
