#pragma once
// Where a path lies once every link on it is followed: the one check every
// reader and writer of a user's files decides on. A repository may carry links
// into its own `.git` (hooks and config run as code) or out of the workspace,
// so a file command decides on the resolved path, or better on the path of
// what it opened, never on the path as typed.
//
//   auto opened = core::opened_path(fd.get());
//   if (!opened || core::place_of_resolved(root, *opened) != core::PathPlace::Inside) ...

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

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

// Files of a repository's `.git` under a second name: a hard link passes every
// path check, so a reader that refuses a link into `.git` asks here too. Only
// a regular file with more than one link can be one; it is looked for, by
// device and inode, in the `.git` folder of the root and of each folder on
// its way below the root, each collected once per instance (a walk that never
// follows a link, leaving out a repository's object store: its files hold
// the repository's own content, compressed, and are by far the most). A
// `.git` too large to walk counts as holding the file.
//
//   core::GitFileIdentities git(root);
//   if (git.holds(resolved, st)) return Err("Cannot access .git directory.");
class GitFileIdentities {
 public:
  explicit GitFileIdentities(std::filesystem::path canonical_root);
  // `resolved`: where the file lies (canonical, below the root); `st`: what
  // was opened there.
  bool holds(const std::filesystem::path& resolved, dev_t device, ino_t inode, nlink_t links);

 private:
  struct Folder {
    bool complete = true;
    std::set<std::pair<dev_t, ino_t>> linked;  // files with more than one link
  };
  const Folder& folder(const std::filesystem::path& git_dir);

  std::filesystem::path root_;
  std::map<std::filesystem::path, Folder> folders_;
};

// The same for one file, with the texts of require_inside: Err(in_git) when
// the regular file open at fd is a file of a `.git` under another name.
Status refuse_git_hard_link(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                            int fd, std::string_view in_git);
// The same for the file at a resolved path, for a check that hands the path on.
Status refuse_git_hard_link_at(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               std::string_view in_git);

// Opens what a check resolved: `resolved` (canonical, inside the root) from
// the root down, taking no link on the way (core::open_beneath), so that a
// folder swapped for a link since the check fails with ELOOP instead of
// leading into `.git` or out of the root. What was opened is checked again.
Result<UniqueFd> open_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               int flags);

}  // namespace tolvex::core
