#pragma once
// The working-tree files that libgit2 reads differently from git, and the
// patches the panel builds for them itself:
// - libgit2 drops a "!" rule that negates nothing in its own ignore file, so a
//   file that a deeper .gitignore re-includes (`sub/.gitignore` "*.tmp",
//   `sub/deeper/.gitignore` "!keep.tmp") comes back ignored where git lists it
//   as untracked;
// - a conflicted index entry has no single side for libgit2 to diff, where git
//   diffs the working file against HEAD.
//
//   ReincludedFiles reincluded(root);
//   for (auto& path : reincluded.files_of(ignored_entry)) untracked_file_patch(root, path);

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "git_utils/handles.h"
#include "ignore_walk/walker.h"

namespace tolvex::git {

// Decides, by git's own ignore rules, which of the entries libgit2 calls
// ignored git lists as untracked. Asked for entries in libgit2's (sorted)
// order it enters each folder's ignore file once.
class ReincludedFiles {
 public:
  explicit ReincludedFiles(std::string root);

  // The files git lists under one entry libgit2 calls ignored ("dir/" for a
  // folder), sorted; none when git ignores it too. Only a "!" rule of git's
  // re-includes an entry: one that no rule matches is left to libgit2, which
  // reads ignore sources of the repository's configuration that the rules here
  // do not.
  std::vector<std::string> files_of(std::string_view entry);

 private:
  struct Level {
    std::string relative;
    bool ignored = false;  // this folder or one above it is ignored
  };
  bool listed(std::string_view relative, bool is_dir);
  void enter_parents_of(std::string_view relative);

  std::string root_;
  ignore_walk::IgnoreStack stack_;
  std::vector<Level> entered_;
};

// A patch made from bytes held here: libgit2's lines point into them, so they
// live as long as the patch (and keep their place when this is moved).
struct BufferPatch {
  std::unique_ptr<std::string> content;
  git_utils::Patch patch;
  git_patch* get() const { return patch.get(); }
};

// An untracked file's patch as libgit2 prints one in a working-tree diff: new
// file with the file's mode, every line added.
Result<BufferPatch> untracked_file_patch(const std::string& root, const std::string& path);

// HEAD against the working files of the given paths, the index not consulted:
// what `git diff HEAD` shows for a conflicted file. A path whose working file
// equals HEAD's has no delta. `paths` is not empty (none would mean all).
Result<git_utils::Diff> conflict_diff(git_repository* repository, git_tree* head_tree,
                                      const std::vector<std::string>& paths);

}  // namespace tolvex::git
