#pragma once
// Replacing a file's whole content in one step: a uniquely named temporary
// file in the same folder, created exclusively, written, flushed to disk and
// renamed over the target. Readers see the old file or the new one, never a
// part of either, and a writer killed half-way leaves only a stray temporary.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace tolvex::storage {

// The store's form: creates the target's folder, ".{name}.{uuid}.tmp",
// mode 0666 before the umask. Error texts are the operating system's, or
// "Storage path has no parent: {}" / "Storage path has invalid filename: {}".
Status write_string_atomically(const std::filesystem::path& target, std::string_view contents);

// For agent configuration and credential files, which users may have linked
// elsewhere or restricted.
struct ReplaceOptions {
  // Mode of a file that does not exist yet (before the umask for 0666;
  // exactly this mode for anything stricter, such as 0600).
  mode_t new_file_mode = 0666;
  // Write to the final target of a symbolic link instead of replacing the link.
  bool through_symlink = false;
  // Create the target's folder when missing.
  bool create_parent = false;
  // Secrets: end with new_file_mode even when the file existed with another.
  bool force_mode = false;
};

// Keeps the permission bits of an existing target. Errors are the operating
// system's texts.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                               const ReplaceOptions& options = {});

// The same inside an open folder: the temporary file and the rename are
// relative to dir_fd, so the folder cannot be swapped for a link in between,
// and whatever entry `name` is (a link included) is replaced, not followed.
Status replace_file_atomically_at(int dir_fd, const std::string& name, std::string_view contents,
                                  mode_t new_file_mode = 0666);

}  // namespace tolvex::storage
