#pragma once
// Whole-file reads with the operating system's error texts. A file that is not
// valid UTF-8 fails with "stream did not contain valid UTF-8", as a text read
// should; binary reads take the bytes as they are.

#include <filesystem>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "core/result.h"

namespace tolvex::storage {

using core::read_file_bytes;
Result<std::string> read_utf8_file(const std::filesystem::path& path);
// nullopt when nothing is there. Something we may not see (a folder we may
// not search) is an error, so that a write never replaces a file we could not
// read.
Result<std::optional<std::string>> read_utf8_file_if_present(const std::filesystem::path& path);

// Whether anything exists at the path (links followed, like a metadata query).
bool path_exists(const std::filesystem::path& path);

// Error number of a metadata query: 0 when it succeeds.
int stat_error(const std::filesystem::path& path);
// ENOENT or ENOTDIR: nothing there, as opposed to something we may not see.
bool is_missing_error(int error_number);

}  // namespace tolvex::storage
