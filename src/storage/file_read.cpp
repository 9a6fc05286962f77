/*
 * Reads whole files as UTF-8 text and sorts metadata errors, so that callers can tell an absent
 * file from one that could not be read.
 */
#include "storage/file_read.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/unicode.h"

namespace tolvex::storage {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = TRY(read_file_bytes(path));
  if (!unicode::is_valid_utf8(bytes)) return Err("stream did not contain valid UTF-8");
  return bytes;
}

Result<std::optional<std::string>> read_utf8_file_if_present(const std::filesystem::path& path) {
  auto bytes = core::read_regular_file_capped(path, kStoredFileReadCap);
  if (!bytes) {
    // Absence is judged from the read's own error, with no earlier existence check that could be
    // outdated by the time of the read.
    if (is_missing_error(bytes.error().os_errno())) return std::optional<std::string>();
    return std::unexpected(std::move(bytes).error());
  }
  if (!unicode::is_valid_utf8(*bytes)) return Err("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*bytes));
}

// Every stat failure gives false, including EACCES on a parent folder.
bool path_exists(const std::filesystem::path& path) { return stat_error(path) == 0; }

int stat_error(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

// ENOTDIR arises when a parent in the path is a plain file, as in "a.json/b".
bool is_missing_error(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

}  // namespace tolvex::storage
