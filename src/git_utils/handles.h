#pragma once
// Owning handles for the libgit2 objects the readers use beyond the
// repository, objects and references of repository.h.

#include <memory>

#include <git2.h>

namespace tolvex::git_utils {

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* object) const { Free(object); }
};
template <class T, void (*Free)(T*)>
using GitHandle = std::unique_ptr<T, GitFree<T, Free>>;

using Commit = GitHandle<git_commit, git_commit_free>;
using Tree = GitHandle<git_tree, git_tree_free>;
using TreeEntry = GitHandle<git_tree_entry, git_tree_entry_free>;
using Blob = GitHandle<git_blob, git_blob_free>;
using Diff = GitHandle<git_diff, git_diff_free>;
using Patch = GitHandle<git_patch, git_patch_free>;
using Index = GitHandle<git_index, git_index_free>;
using StatusList = GitHandle<git_status_list, git_status_list_free>;
using RevWalk = GitHandle<git_revwalk, git_revwalk_free>;
using Remote = GitHandle<git_remote, git_remote_free>;
using RefIterator = GitHandle<git_reference_iterator, git_reference_iterator_free>;
using Ref = GitHandle<git_reference, git_reference_free>;
using GitObject = GitHandle<git_object, git_object_free>;

// A git_strarray that libgit2 filled, disposed on scope exit.
struct StrArray {
  git_strarray array{nullptr, 0};
  StrArray() = default;
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;
  ~StrArray() { git_strarray_dispose(&array); }
};

// HEAD peeled to its tree; null when HEAD cannot be read or peeled (a
// repository without commits).
inline Tree head_tree(git_repository* repository) {
  git_object* object = nullptr;
  if (git_revparse_single(&object, repository, "HEAD^{tree}") != 0) return nullptr;
  return Tree(reinterpret_cast<git_tree*>(object));
}

// Whether a blob a side of the delta names is missing from the object
// database: the old side, and the new one when `new_side_stored` (a tree or
// the index, not the working tree). (Here for libgit2's full types.)
bool delta_lacks_blob(git_repository* repository, const git_diff_delta* delta, bool new_side_stored);

}  // namespace tolvex::git_utils
