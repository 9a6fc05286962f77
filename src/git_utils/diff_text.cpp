/*
 * Turns libgit2 diffs and commits into plain strings, numbers and log rows for callers. The two
 * line counters share one scheme: a pathspec-limited diff is made for the index side or the
 * working-tree side, then a patch is built per delta and its line stats summed. They differ on
 * failure, since the single-path counter passes libgit2's error on while the many-path one mostly
 * skips what it cannot count. Raw libgit2 pointers go into owning handles at once, so early
 * returns free them. Commit rows hold copied text and outlive the commit.
 */
#include "git_utils/diff_text.h"

#include <git2.h>

#include "core/unicode.h"
#include "git_utils/handles.h"
#include "git_utils/repository.h"

namespace tolvex::git_utils {

Result<std::string> diff_patch_to_string(git_patch* patch) {
  git_buf buf = GIT_BUF_INIT;
  int rc = git_patch_to_buf(&buf, patch);
  if (rc != 0) return Err(libgit2_error_text(rc));
  // Copied out before the buffer is disposed; a null pointer reads as empty text.
  std::string text = unicode::to_valid_utf8(std::string_view(buf.ptr ? buf.ptr : "", buf.size));
  git_buf_dispose(&buf);
  return text;
}

std::optional<std::string> image_mime_type(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  // The folder part goes first, so a dot in a folder name never counts: "shots.png/readme" has no
  // type, while "shots.png/Logo.JPG" gives "Logo.JPG", then "jpg", then image/jpeg.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  if (ext == "ico") return "image/x-icon";
  return std::nullopt;
}

namespace {

// Sums over the whole diff; one delta that fails makes the total an error rather than a number
// that is too low.
Result<std::pair<std::int64_t, std::int64_t>> count_diff_lines(git_diff* diff) {
  std::int64_t added = 0;
  std::int64_t deleted = 0;
  std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    git_patch* raw = nullptr;
    int rc = git_patch_from_diff(&raw, diff, i);
    if (rc != 0) return Err(libgit2_error_text(rc));
    Patch patch(raw);
    // libgit2 can succeed without giving a patch, for instance for an unchanged file; such a delta
    // adds nothing.
    if (!patch) continue;
    std::size_t context = 0, additions = 0, deletions = 0;
    rc = git_patch_line_stats(&context, &additions, &deletions, patch.get());
    if (rc != 0) return Err(libgit2_error_text(rc));
    added += static_cast<std::int64_t>(additions);
    deleted += static_cast<std::int64_t>(deletions);
  }
  return std::pair{added, deleted};
}

}  // namespace

// With both sides asked for, the counts are summed, not netted: 3 lines added in the index and
// then 2 added and 1 deleted in the working tree give {5, 1}. With neither, the result is {0, 0}.
Result<std::pair<std::int64_t, std::int64_t>> diff_stats_for_path(git_repository* repository, git_tree* head_tree,
                                                                 std::string_view path, bool staged, bool unstaged) {
  // The pathspec takes mutable char pointers, so it points into this copy, which must outlive both
  // runs.
  std::string spec(path);
  char* specs[] = {spec.data()};
  std::int64_t added = 0;
  std::int64_t deleted = 0;
  auto run = [&](bool index_side) -> Status {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.pathspec = {specs, 1};
    // Takes the path literally; otherwise a name such as "a[1].txt" would be read as a glob.
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    git_diff* raw = nullptr;
    int rc = 0;
    if (index_side) {
      rc = git_diff_tree_to_index(&raw, repository, head_tree, nullptr, &options);
    } else {
      // An untracked file is listed, also inside an untracked folder, and its content loaded;
      // without the content flag its lines would count as none.
      options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
      rc = git_diff_index_to_workdir(&raw, repository, nullptr, &options);
    }
    if (rc != 0) return Err(libgit2_error_text(rc));
    Diff diff(raw);
    auto [a, d] = TRY(count_diff_lines(diff.get()));
    added += a;
    deleted += d;
    return {};
  };
  if (staged) TRY(run(true));
  if (unstaged) TRY(run(false));
  return std::pair{added, deleted};
}

Result<LineCounts> diff_stats_for_paths(git_repository* repository, git_tree* head_tree,
                                        const std::vector<std::string>& paths, bool staged) {
  LineCounts counts;
  // An empty pathspec would match every file, not none.
  if (paths.empty()) return counts;
  // The pointers below lead into these strings, so this vector must not change until the diff is
  // made.
  std::vector<std::string> owned = paths;
  std::vector<char*> specs;
  for (auto& p : owned) specs.push_back(p.data());
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.pathspec = {specs.data(), specs.size()};
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  git_diff* raw = nullptr;
  int rc = 0;
  if (staged) {
    rc = git_diff_tree_to_index(&raw, repository, head_tree, nullptr, &options);
  } else {
    options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
    rc = git_diff_index_to_workdir(&raw, repository, nullptr, &options);
  }
  // A side whose diff fails counts nothing.
  if (rc != 0) return counts;
  Diff diff(raw);
  std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    // No rename detection runs on this diff, so both sides carry the same path.
    const char* path = delta->old_file.path ? delta->old_file.path : delta->new_file.path;
    if (!path) continue;
    git_patch* patch_raw = nullptr;
    if (git_patch_from_diff(&patch_raw, diff.get(), i) != 0 || !patch_raw) {
      // Counted as nothing, a file whose old text a partial clone lacks would
      // read as changed by no line.
      if (is_partial_clone(repository) && delta_lacks_blob(repository, delta, staged))
        return Err(std::string(kPartialCloneStatusText));
      // The path gets no entry at all, so a caller sees it missing rather than as {0, 0}.
      continue;
    }
    Patch patch(patch_raw);
    std::size_t context = 0, additions = 0, deletions = 0;
    if (git_patch_line_stats(&context, &additions, &deletions, patch.get()) != 0) continue;
    // A new entry starts at {0, 0}, and adding matters because one path can have two deltas: a
    // 4-line file replaced by a link comes as a deletion and an addition, giving {1, 4}.
    auto& slot = counts[path];
    slot.first += static_cast<std::int64_t>(additions);
    slot.second += static_cast<std::int64_t>(deletions);
  }
  return counts;
}

std::string oid_text(const git_oid* oid) {
  // One byte more than the hex digits, for the terminating NUL; a shorter buffer would cut the id.
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, oid);
  return std::string(buf);
}

namespace {
// One invalid byte empties the whole text, unlike a patch, where only the bad bytes are replaced.
std::string valid_or_empty(const char* text) {
  if (!text) return {};
  std::string_view view(text);
  return unicode::is_valid_utf8(view) ? std::string(view) : std::string();
}
}  // namespace

// The cast inside is there because git_commit_summary takes a non-const commit, caching the
// summary in it.
types::GitLogEntry commit_to_entry(const git_commit* commit) {
  const git_signature* author = git_commit_author(commit);
  return types::GitLogEntry{.sha = oid_text(git_commit_id(commit)),
                            .summary = valid_or_empty(git_commit_summary(const_cast<git_commit*>(commit))),
                            .author = author ? valid_or_empty(author->name) : std::string(),
                            .timestamp = static_cast<std::int64_t>(git_commit_time(commit))};
}

types::GitHistoryCommit commit_to_history(const git_commit* commit) {
  const git_signature* author = git_commit_author(commit);
  types::GitHistoryCommit row;
  row.sha = oid_text(git_commit_id(commit));
  // A fixed cut, not checked to be unique in the repository.
  row.short_sha = row.sha.substr(0, 7);
  row.summary = valid_or_empty(git_commit_summary(const_cast<git_commit*>(commit)));
  row.message = valid_or_empty(git_commit_message(commit));
  row.author = author ? valid_or_empty(author->name) : std::string();
  row.author_email = author ? valid_or_empty(author->email) : std::string();
  row.timestamp = static_cast<std::int64_t>(git_commit_time(commit));
  // Parents keep the commit's order, a merge's first parent first; a root commit leaves the list
  // empty.
  for (unsigned i = 0; i < git_commit_parentcount(commit); ++i) {
    row.parents.push_back(oid_text(git_commit_parent_id(commit, i)));
  }
  return row;
}

}  // namespace tolvex::git_utils
