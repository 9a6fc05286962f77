#pragma once
// The ignore and attribute files libgit2 reads while it compares a working
// tree or looks up a path's attributes, checked before it does. libgit2 opens
// them blocking and through links and reads them whole: a pipe named
// `.gitignore` holds a status read for good, a link to a device reads without
// end. A read here is refused, in words, while one of them (after its links)
// is not a regular file (a pipe, a device other than /dev/null) or is larger
// than ignore_walk::kMaxIgnoreFileBytes; a folder in their place counts as
// absent, as it does for git. A link to a small regular file is read: libgit2
// takes its rules, where git (since 2.32) skips an in-tree link with a
// warning, so such a repository's status may leave out what git lists.
//
//   TRY(git_utils::refuse_unreadable_rule_files(repository));   // before a status or a working-tree diff
//
// The in-tree files are looked for in the repository's working folder; a
// repository without one has none.

#include <string>
#include <vector>

#include "core/result.h"

struct git_repository;
struct git_index;
struct git_diff;

namespace tolvex::git_utils {

// Every file a status or a working-tree diff may read: the repository's
// info/exclude and info/attributes, core.excludesFile and core.attributesFile
// (else their defaults in the user's git folder), and the `.gitignore` and
// `.gitattributes` of every folder libgit2 enters: those the ignore rules
// keep (by the repository's rules and the excludes file its config names),
// and those that hold tracked files, a repository of its own inside an
// untracked folder too; and each submodule's `.git` file and the files of the
// repository it names (repository_files.h).
// With `linked`, the in-tree rule files that are links to a regular file
// (read by libgit2, skipped by git) are added to it, "/"-separated from the
// work tree.
Status refuse_unreadable_rule_files(git_repository* repository, std::vector<std::string>* linked = nullptr);

// The same when the working tree is known to hold exactly what `index`
// records: the index's entries name every rule file there is, and only those
// are looked at.
Status refuse_unreadable_rule_files(git_repository* repository, git_index* index,
                                   std::vector<std::string>* linked = nullptr);

// What a diff of these paths between trees, or a tree and the index, looks
// up: the repository's own attribute files and the `.gitattributes` of each
// folder on the way to each path.
Status refuse_unreadable_attribute_files(git_repository* repository, const std::vector<std::string>& paths);

// Both sides' paths of every delta of a diff, for the check above.
std::vector<std::string> delta_paths(git_diff* diff);

}  // namespace tolvex::git_utils
