#pragma once
// The user's trash, as the freedesktop trash layout keeps it: the item moves
// to `files/` and a `info/<name>.trashinfo` records where it came from and
// when, so a file manager can restore it.
//
//   TRY(platform::move_to_trash(path));

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tolvex::platform {

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path home_trash_dir();

// Moves the entry itself (a link is not followed). On the home trash's device
// it goes to the home trash, elsewhere to `.Trash-<uid>` at the top of its
// mount. A name already in the trash gets a number before its first ".".
Status move_to_trash(const std::filesystem::path& item);
// The same for the entry `name` of the folder open at dir_fd, so a folder on
// the way swapped for a link after a check cannot change what moves.
// `shown_as` is the absolute path the trash records for a restore.
Status move_to_trash_at(int dir_fd, const std::string& name, const std::filesystem::path& shown_as);

// "%"-escapes every byte but ASCII letters, digits, "-", "_", ".", "~" and "/".
std::string trash_escape_path(std::string_view path);

}  // namespace tolvex::platform
