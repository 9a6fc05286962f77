#pragma once
// What keeps every git read and action on the workspace's own folder: the
// folder is the work tree, whatever the repository's config says
// (`core.worktree`, through an include too, or `core.bare`), and the index is
// taken only as a regular file of a size its entries could need, opened
// without following a link or blocking (a pipe would hold the read for good).
//
//   TRY(git_utils::refuse_foreign_work_tree(root));   // before an action
//   TRY(git_utils::pin_git_run(root, environment));   // before any git run

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

struct git_repository;

namespace tolvex::git_utils {

// The repository folder of a workspace folder: <folder>/.git, or the folder a
// `.git` file names ("gitdir: ..."); none without either.
std::optional<std::filesystem::path> git_dir_of(const std::filesystem::path& folder);

// The largest index a repository with this many entries is taken with: every
// entry at its longest plus room for the extensions. Anything past it is no
// index git wrote for that many files (a sparse file of gigabytes).
std::uint64_t index_size_bound(std::uint32_t entries);

// Refuses <git_dir>/index, in words, when it is there and is no regular file
// (a link, a pipe, a device, a folder) or is larger than index_size_bound of
// the entry count its header gives; and the same of each shared part of a
// split index beside it (<git_dir>/sharedindex.*). No index at all passes.
Status check_index_file(const std::filesystem::path& git_dir);
// The same of an index already opened (without blocking or following a link).
Status check_open_index(int fd);

// The work tree a folder's repository names for itself when that is not the
// folder: the repository calls itself bare, or `core.worktree` leads
// elsewhere (`path`, as the config resolves it).
struct ForeignWorkTree {
  bool bare = false;
  std::string path;
};
// None for a folder without a repository marker, whose repository does not
// open, or whose work tree is the folder itself.
std::optional<ForeignWorkTree> foreign_work_tree(const std::filesystem::path& root);
// The refusal of a git action in such a repository.
std::string foreign_work_tree_text(const ForeignWorkTree& foreign);
// The refusal of a git action in a folder that is not its repository's own
// (check_own_repository) or whose config names another work tree.
Status refuse_foreign_work_tree(const std::filesystem::path& root);

// What every git read and action of a folder without a repository of its own
// answers: one found above it (a workspace inside another checkout) is not
// the workspace's.
inline constexpr std::string_view kNotOwnRepository = "This workspace is not a git repository.";

// Why the repository a folder's `.git` names is not the folder's own, in
// words; none when it is, or when `.git` is a plain folder. A `.git` file (or
// a `.git` link) may name another checkout's repository (`gitdir:
// ../other/.git`): git would then read that repository's index against this
// folder and move its branch. A linked worktree's repository names the
// folder back (its `gitdir` file), as a submodule's does (`core.worktree`);
// one that names another work tree, or is another folder's `.git`, is
// refused. Learning what a submodule's config names opens it: while a file
// that open reads is no regular file, the answer is that file's refusal
// (repository_files.h).
std::optional<std::string> foreign_git_file(const std::filesystem::path& folder);
// kNotOwnRepository for a folder without a `.git` marker, the refusal of
// foreign_git_file for one whose `.git` names another's repository.
Status check_own_repository(const std::filesystem::path& folder);

// Makes an opened repository's work tree the folder it was opened at (in
// memory; nothing is written), when that folder holds its `.git` marker.
void pin_work_tree(git_repository* repository, const std::filesystem::path& root);

// Prepares a git run that acts in `folder`'s own repository: the folder must
// pass check_own_repository, its index check_index_file and the user's
// config files refuse_unreadable_user_config (repository_files.h); git takes the
// folder as the work tree (GIT_WORK_TREE), looks for no repository above it
// (GIT_CEILING_DIRECTORIES), so an invalid `.git` never leads to a parent's,
// and takes no repository, index or object folder from the environment it
// was handed.
Status pin_git_run(const std::filesystem::path& folder, env::EnvMap& environment);
// Prepares a git run in `folder` that acts in no repository there (a clone
// into it): no work tree is pinned, so a folder that is itself a checkout's
// top folder takes the new repository, and no repository is taken from the
// environment either.
void unpin_git_run(env::EnvMap& environment);

}  // namespace tolvex::git_utils
