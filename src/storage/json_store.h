#pragma once
// JSON documents kept in files of their own (client stores, the input history,
// the credential fallback), read and written as free JSON values through the
// record layer's reader and writer. What a file that does not parse means is
// the caller's choice, given at every read, so no store of user data is
// emptied and then overwritten without anyone deciding it.
//
//   auto doc = TRY(read_json_store(path, MalformedPolicy::Error));  // nullopt: no file
//   TRY(write_json_store(path, next));

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace tolvex::storage {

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
// created. Errors are the atomic writer's.
Status write_json_store(const std::filesystem::path& path, const nlohmann::json& value,
                        FileAccess access = FileAccess::Shared);

// Moves a file beside itself as "{name}.corrupt-<ms>" and logs where it went
// (or why it could not).
void keep_aside(const std::filesystem::path& path);

}  // namespace tolvex::storage
