#pragma once
// libgit2 handles and the repository lookups every git reader starts with.
//
// libgit2 is initialised once per process on first use; the handles free their
// object when they go out of scope. Changes to a repository go through the
// `git` program; libgit2 only reads.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/workspace.h"

struct git_repository;
struct git_object;
struct git_reference;
struct git_oid;

namespace tolvex::git_utils {

struct RepositoryFree {
  void operator()(git_repository* repository) const;
};
struct ObjectFree {
  void operator()(git_object* object) const;
};
struct ReferenceFree {
  void operator()(git_reference* reference) const;
};

using Repository = std::unique_ptr<git_repository, RepositoryFree>;
using Object = std::unique_ptr<git_object, ObjectFree>;
using Reference = std::unique_ptr<git_reference, ReferenceFree>;

// Initialises libgit2 for this process; every function here calls it, so a
// caller that uses libgit2 directly calls it first too.
void ensure_libgit2();

// The text of libgit2's last error for a failed call's code: the message, then
// "; class=<Name> (<n>)" when it has a class, then "; code=<Name> (<code>)"
// when the code is not the generic one.
std::string libgit2_error_text(int code);
// What a read of a split index says (libgit2 reads none).
inline constexpr std::string_view kSplitIndexUnread =
    "This repository keeps a split index (core.splitIndex), which the Git panel cannot read; `git update-index "
    "--no-split-index` joins it again.";

// The repository folder of a workspace: its `gitRoot` setting trimmed (joined to
// the workspace path when relative), which must name an existing folder
// ("Git root not found: <setting>"); the workspace path itself when the
// setting is absent or blank.
Result<std::string> resolve_git_root(const types::WorkspaceEntry& entry);

// Whether the folder's `.git` entry exists as a folder or as a file (the
// marker file of a linked worktree or a submodule).
bool path_has_git_repository_marker(const std::filesystem::path& folder);

// The repositories below a folder, as "/"-separated paths relative to it,
// sorted by bytes: at most `depth` levels down (at least 1), at most `limit`
// of them. Ignored folders and the heavy generated ones (node_modules, dist,
// target, release-artifacts) are not entered, links are not followed; the
// folder itself is not listed. A missing folder gives none.
std::vector<std::string> list_git_roots(const std::filesystem::path& start, std::size_t depth, std::size_t limit);

// Opens the repository at exactly this folder: parent folders are never
// searched, so a sub-folder of a repository does not open, and a folder whose
// `.git` names another checkout's repository is refused
// (check_own_repository of own_repository.h). The folder is its
// work tree whatever the config says, and an index that is no regular file or
// is far too large is refused in words (own_repository.h).
Result<Repository> open_repository_no_search(const std::filesystem::path& root);
// Whether libgit2 opens a repository at exactly this folder (its index unread).
bool opens_as_repository_at(const std::filesystem::path& root);

// A read that stopped because a partial clone lacks contents it would have
// downloaded (libgit2 fetches nothing; the git reads are kept from fetching).
inline constexpr std::string_view kPartialCloneMissingText =
    "This diff needs file contents that this partial clone has not downloaded, and reading a diff downloads "
    "nothing.";
// The same for the status, whose line counts need the old contents.
inline constexpr std::string_view kPartialCloneStatusText =
    "The line counts of these changes need file contents that this partial clone has not downloaded, and reading "
    "the status downloads nothing.";

// Whether the repository is a partial clone (`extensions.partialClone`, or a
// remote marked `promisor`): objects may be missing that git would fetch.
bool is_partial_clone(git_repository* repository);
// Whether the object is missing, in a partial clone, where that is what
// missing means.
bool lacks_object(git_repository* repository, const git_oid* id);

// Checks out the tree of refs/heads/<name> safely against HEAD's tree (a
// local change in the way fails before any file changes), then points HEAD
// at the branch.
Status checkout_branch(git_repository* repository, const std::string& name);

// Whether "refs/heads/<branch>" is a valid reference name (never with a NUL).
bool is_valid_branch_name(std::string_view branch);

// Resolves a revision (branch, tag, "HEAD~1", object id...) and peels it to a
// commit; the answer is the commit's full id.
Result<std::string> resolve_commit_id(git_repository* repository, const std::string& revision);

}  // namespace tolvex::git_utils
