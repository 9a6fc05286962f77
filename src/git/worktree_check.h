#pragma once
// A quick answer to "does the working tree hold exactly what the index
// recorded?", so a clean status need not walk the tree through libgit2 one
// file at a time.
//
//   if (worktree_matches_index(root, index)) statuses = index-only status list;

#include <string>

struct git_index;
struct git_oid;

namespace tolvex::git {

// True only when every index entry's file is there with the stat data the
// index recorded (not racily so), and no folder holds a name the index does
// not: then libgit2 would report nothing between the index and the working
// tree. False whenever that is not certain (a conflict, a submodule, a sparse
// or intent-to-add entry, an extra file, ignored or not), for the full read to
// decide. Large indexes are checked on a few threads of the blocking pool.
bool worktree_matches_index(const std::string& root, git_index* index);

// True when the index's own record of its tree (which git keeps whole after a
// commit, checkout or reset) names `tree`: then nothing is staged, and the
// trees of HEAD need not be read to say so. False when that record is
// incomplete or names another tree; nothing is written either way.
bool index_records_tree(git_index* index, const git_oid& tree);

}  // namespace tolvex::git
