#pragma once
// Text of libgit2 patches, line counts of one file, image names and log rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "types/git.h"

struct git_patch;
struct git_repository;
struct git_tree;
struct git_commit;
struct git_oid;

namespace tolvex::git_utils {

// The patch in git's unified form (header, hunks, lines); invalid UTF-8 as
// U+FFFD. The error is libgit2's text.
Result<std::string> diff_patch_to_string(git_patch* patch);

// The MIME type of an image file name by its extension (ASCII case ignored):
// png, jpg/jpeg, gif, svg, webp, bmp, ico. A name whose only dot leads has none.
std::optional<std::string> image_mime_type(std::string_view path);

// Added and deleted lines of one file: HEAD (or the empty tree) against the
// index when `staged`, the index against the working tree when `unstaged`.
Result<std::pair<std::int64_t, std::int64_t>> diff_stats_for_path(git_repository* repository, git_tree* head_tree,
                                                                 std::string_view path, bool staged, bool unstaged);

// The same counts for many files at once, by repository path: one diff for
// the side instead of one per file. Paths match exactly. A file or a side
// that cannot be counted counts nothing; the one error is a partial clone
// lacking the contents a count needs (kPartialCloneStatusText).
using LineCounts = std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>;
Result<LineCounts> diff_stats_for_paths(git_repository* repository, git_tree* head_tree,
                                        const std::vector<std::string>& paths, bool staged);

// One log row: full id, summary, author name (invalid text as empty) and the
// committer time in seconds.
types::GitLogEntry commit_to_entry(const git_commit* commit);

// A commit's row of the history views; refs left empty for the caller.
types::GitHistoryCommit commit_to_history(const git_commit* commit);

// The id as 40 lower-case hex digits.
std::string oid_text(const git_oid* oid);

}  // namespace tolvex::git_utils
