#pragma once
// Whole-file reads with the operating system's error texts. A file that is not
// valid UTF-8 fails with "stream did not contain valid UTF-8", as a text read
// should; binary reads take the bytes as they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "core/result.h"

namespace tolvex::storage {

using core::read_file_bytes;
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// The bound of a stored file of the data folder (settings, workspaces, the
// window state, the pool's ledger, the JSON stores): far above what any of
// them holds, far below what would fill the memory.
inline constexpr std::uint64_t kStoredFileReadCap = 64ull << 20;
// A stored file, read the one way every store reads its file: a link is
// followed (a linked file is kept, and written where it points), then only a
// regular file is read, opened without blocking and within
// kStoredFileReadCap, so a pipe, a device or a huge sparse file can neither
// hold nor fill the program. nullopt when nothing is there. Every other
// failure is an OS error (a pipe or a device is EINVAL with "not a regular
// file", a file past the bound EFBIG), so no store takes it for "no file" or
// for a broken file it may keep aside: a write never replaces what could not
// be read, and nothing is moved from where a link points.
Result<std::optional<std::string>> read_utf8_file_if_present(const std::filesystem::path& path);

// Whether anything exists at the path (links followed, like a metadata query).
bool path_exists(const std::filesystem::path& path);

// Error number of a metadata query: 0 when it succeeds.
int stat_error(const std::filesystem::path& path);
// ENOENT or ENOTDIR: nothing there, as opposed to something we may not see.
bool is_missing_error(int error_number);

}  // namespace tolvex::storage
