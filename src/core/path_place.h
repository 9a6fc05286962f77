#pragma once
// Where a path lies once every link on it is followed: the one check every
// reader and writer of a user's files decides on. A repository may carry links
// into its own `.git` (hooks and config run as code) or out of the workspace,
// so a file command decides on the resolved path, or better on the path of
// what it opened, never on the path as typed.
//
//   auto opened = core::opened_path(fd.get());
//   if (!opened || core::place_of_resolved(root, *opened) != core::PathPlace::Inside) ...

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::core {

enum class PathPlace { Inside, Outside, InGitFolder };

// `resolved` is canonical (or a canonical folder joined with one name); a
// `.git` anywhere below the root (the repository's, a submodule's) counts.
PathPlace place_of_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved);

// Where an open descriptor's file is now; a link swapped in between a check
// and the open shows here.
std::optional<std::filesystem::path> opened_path(int fd);

// Whether `path` is `root` or lies below it, comparing whole components.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

// What a user scope (an agent's home under the user's home) may lead to: the
// whole home folder, so a dotfiles folder linked in serves; a scope outside
// the home keeps to itself. A repository never chooses these folders.
std::filesystem::path user_scope_bound(const std::filesystem::path& scope_home,
                                       const std::filesystem::path& user_home);

// The shared check as an error: `outside` for Outside, `in_git` for InGitFolder.
Status require_inside(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                      std::string_view outside, std::string_view in_git);

// The same check on what an open descriptor is: an fd whose path cannot be
// read counts as outside.
Status require_opened_inside(const std::filesystem::path& canonical_root, int fd, std::string_view outside,
                             std::string_view in_git);

// Whether an open descriptor's file lies inside the root and in no `.git`.
bool opened_inside(const std::filesystem::path& canonical_root, int fd);

// Opens what a check resolved: `resolved` (canonical, inside the root) from
// the root down, taking no link on the way (core::open_beneath), so that a
// folder swapped for a link since the check fails with ELOOP instead of
// leading into `.git` or out of the root. What was opened is checked again.
Result<UniqueFd> open_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               int flags);

}  // namespace tolvex::core
