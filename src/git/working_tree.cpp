// Working-tree status, the bounded working-tree diffs and the per-file paths
// of the change commands.

#include <git2.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <system_error>


#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git/reads.h"
#include "git/mod.h"
#include "git/worktree_check.h"
#include "git/worktree_files.h"
#include "git_utils/diff_text.h"
#include "git_utils/handles.h"
#include "git_utils/rule_files.h"
#include "git_utils/own_repository.h"
#include "types/json_io.h"
#include "utils/git_path.h"

namespace tolvex::git {

namespace {

// One status entry can carry flags of both sides, as a file staged and then edited again does. A
// conflict and an ignored entry lie outside both masks, so the code below tests for them
// separately.
constexpr unsigned kStagedFlags = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                                  GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE;
constexpr unsigned kUnstagedFlags = GIT_STATUS_WT_NEW | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED |
                                    GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED;
// Compared with the entries git would list, not with the rows kept: at 120 the line counts are
// read, at 121 every row and both totals stay 0.
constexpr std::size_t kMaxCountedStatusEntries = 120;
constexpr std::uint64_t kMaxStatsFileBytes = 262144;
constexpr std::size_t kMaxDiffRecords = 200;
constexpr std::uint64_t kMaxDiffFileBytes = 1048576;
constexpr std::size_t kMaxPreviewLines = 2500;
constexpr std::size_t kMaxPreviewBytes = 262144;
// Shared by all text previews of one answer. It holds about eight previews cut at the 262144-byte
// limit; after that the reading stops.
constexpr std::size_t kDiffTextBudget = 2097152;
// Base64 of images in one answer; past it an image comes without its data.
constexpr std::size_t kImageDataBudget = 16 * 1048576;

// The order of the tests decides when several flags are set: a file renamed and edited in the
// index has both the renamed and the modified flag and shows as "M". No staged flag gives an empty
// text.
std::string staged_letter(unsigned flags) {
  if (flags & GIT_STATUS_INDEX_NEW) return "A";
  if (flags & GIT_STATUS_INDEX_MODIFIED) return "M";
  if (flags & GIT_STATUS_INDEX_DELETED) return "D";
  if (flags & GIT_STATUS_INDEX_RENAMED) return "R";
  if (flags & GIT_STATUS_INDEX_TYPECHANGE) return "T";
  return "";
}

// Same precedence as the staged letters, for the working tree. An untracked file has the new flag
// and so shows as "A", and so does a file that the ignore rules re-include.
std::string unstaged_letter(unsigned flags) {
  if (flags & GIT_STATUS_WT_NEW) return "A";
  if (flags & GIT_STATUS_WT_MODIFIED) return "M";
  if (flags & GIT_STATUS_WT_DELETED) return "D";
  if (flags & GIT_STATUS_WT_RENAMED) return "R";
  if (flags & GIT_STATUS_WT_TYPECHANGE) return "T";
  return "";
}

// What a status list is read for: the panel's lists (as git lists them), the
// same when the working tree is known to match the index (the staged side
// alone), or the paths a per-file change acts on (a rename in the working tree
// as a pair).
enum class StatusScope { Listing, StagedListing, ActionPairs };

// Reading the working tree reads its ignore and attribute files; the staged
// side alone is read where the working tree matches the index, whose
// caller checks them by the index.
Result<git_utils::StatusList> status_list(git_repository* repository, StatusScope scope,
                                          std::vector<std::string>* linked_rule_files = nullptr) {
  if (scope != StatusScope::StagedListing) TRY(git_utils::refuse_unreadable_rule_files(repository, linked_rule_files));
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = scope == StatusScope::StagedListing ? GIT_STATUS_SHOW_INDEX_ONLY : GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  // Untracked folders are entered so that their files are listed one by one, and a staged move
  // becomes one entry holding both paths instead of a deletion and an addition.
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  if (scope == StatusScope::ActionPairs) {
    options.flags |= GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
  } else {
    // git pairs no rename between the index and the working tree: a pair here
    // would list a deleted file as renamed and hide the new one (a file
    // replaced by a folder whose file starts like it). Ignored entries come
    // along (their folders not entered) for git's rules to decide.
    options.flags |= GIT_STATUS_OPT_INCLUDE_IGNORED;
  }
  git_status_list* raw = nullptr;
  int rc = git_status_list_new(&raw, repository, &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  // The handle owns the list. Entries and deltas read from it point into it, so they are valid
  // only while the handle lives.
  return git_utils::StatusList(raw);
}

// Before the first commit HEAD names a branch that does not exist yet; git
// itself says "On branch main" then, and so does the status.
std::optional<std::string> unborn_branch_name(git_repository* repository) {
  git_reference* raw = nullptr;
  // The lookup reads HEAD itself without following it, which works while the branch it names has
  // no commit. git_repository_head, used by the caller, must resolve that branch and cannot answer
  // here.
  if (git_reference_lookup(&raw, repository, "HEAD") != 0) return std::nullopt;
  git_utils::Ref head(raw);
  const char* target = git_reference_symbolic_target(head.get());
  constexpr std::string_view kHeads = "refs/heads/";
  // Only a symbolic HEAD under refs/heads/ gives a name, and all that follows the prefix is kept:
  // "refs/heads/feature/x" becomes "feature/x".
  if (!target || !std::string_view(target).starts_with(kHeads)) return std::nullopt;
  std::string name(std::string_view(target).substr(kHeads.size()));
  if (name.empty() || !unicode::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::string head_branch_name(git_repository* repository) {
  git_reference* raw = nullptr;
  int rc = git_repository_head(&raw, repository);
  // An unborn branch is told apart from the other failures by its error code, since only then can
  // HEAD still name a branch. A detached HEAD is no failure: its short name is "HEAD", and that is
  // what is returned.
  if (rc == GIT_EUNBORNBRANCH) return unborn_branch_name(repository).value_or("unknown");
  if (rc != 0) return "unknown";
  git_utils::Ref head(raw);
  const char* name = git_reference_shorthand(head.get());
  if (!name || !unicode::is_valid_utf8(name)) return "unknown";
  return name;
}

types::GitFileStatus status_row(const std::string& path, const std::string& letter, std::int64_t added,
                               std::int64_t deleted) {
  return types::GitFileStatus{path, letter, added, deleted};
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, so the bytes of a longer UTF-8 sequence and the length of the
    // text stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string delta_path_text(const git_diff_delta* delta) {
  // The new path comes first, so a renamed file goes by its new name; the old path serves a delta
  // that has no new one. The result is made valid UTF-8 for the answer, so it is text to show and
  // compare.
  const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
  return utils::normalize_git_path(unicode::to_valid_utf8(path ? path : ""));
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

}  // namespace

GitStatusSnapshot empty_git_status_snapshot(bool is_git_repository) {
  return GitStatusSnapshot{.is_git_repository = is_git_repository};
}

bool is_heavy_diff_path(std::string_view path) {
  // Lowered once here, so "Dist/App.MIN.JS" is matched like its lower-case form. The parts below
  // are views into this string, which must stay unchanged while they are used.
  std::string normalized = lower_ascii(utils::normalize_git_path(path));
  std::vector<std::string_view> parts;
  std::string_view rest = normalized;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    // Empty parts are dropped: "a//b/" yields "a" and "b", so a trailing slash does not hide the
    // last name.
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string_view name = parts.empty() ? std::string_view(normalized) : parts.back();
  if (name == "bun.lockb" || name == "pnpm-lock.yaml" || name == "package-lock.json") return true;
  if (name.ends_with(".lock") || name.ends_with(".min.js") || name.ends_with(".bundle.js")) return true;
  // Whole parts are compared, the last one included: "build/x.c" and a file named "build" are
  // heavy, "builder/x.c" is not.
  for (auto part : parts) {
    if (part == "node_modules" || part == "dist" || part == "build" || part == "coverage" || part == ".next" ||
        part == ".pnpm" || part == ".pnpm-store" || part == "release-artifacts") {
      return true;
    }
  }
  return false;
}

bool is_large_worktree_file(const std::string& root, std::string_view path, std::uint64_t limit) {
  std::error_code ec;
  auto full = std::filesystem::path(root) / std::string(path);
  // A missing path, a folder or a failed size read counts as not large, so a deleted file is not
  // left out on this ground. The limit itself is still allowed, as only a greater size answers
  // true.
  if (!std::filesystem::is_regular_file(full, ec)) return false;
  auto size = std::filesystem::file_size(full, ec);
  return !ec && size > limit;
}

bool should_skip_diff_stats(const std::string& root, std::string_view path) {
  // The name is judged first, which spares the file system calls for lock files and generated
  // folders.
  return is_heavy_diff_path(path) || is_large_worktree_file(root, path, kMaxStatsFileBytes);
}

namespace {

// One file of the status lists. A conflicted file is listed as unstaged with
// "U", as git marks an unmerged path; a file git's ignore rules re-include is
// listed as untracked.
struct StatusRow {
  std::string path;
  unsigned flags;
  // Set for a file found through an ignored entry. Its flags say "new in the working tree", so it
  // is listed like an untracked file, while this mark sends its line count through a patch of its
  // own.
  bool reincluded = false;
};

bool is_conflicted(const StatusRow& row) { return row.flags & GIT_STATUS_CONFLICTED; }
// The conflict flag is not in the unstaged mask; without the second test a conflicted file would
// reach neither side's list.
bool has_unstaged_side(const StatusRow& row) { return (row.flags & kUnstagedFlags) || is_conflicted(row); }
std::string unstaged_row_letter(const StatusRow& row) {
  return is_conflicted(row) ? "U" : unstaged_letter(row.flags);
}

// The status entries as rows, and how many entries the list holds as git would
// list them (libgit2's entries less the ignored ones, plus the re-included files).
std::vector<StatusRow> status_rows(const std::string& root, git_status_list* statuses, git_index* index,
                                   std::size_t& listed) {
  std::vector<StatusRow> rows;
  std::optional<ReincludedFiles> reincluded;
  std::size_t count = git_status_list_entrycount(statuses);
  listed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(statuses, i);
    // An entry can have a delta for either side or for both; the staged one is preferred. libgit2
    // fills the old path for new files too, so the tests below do not lose additions.
    const git_diff_delta* delta = entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (entry->status == GIT_STATUS_IGNORED) {
      if (!delta || !delta->old_file.path) continue;
      // Made at the first ignored entry and then reused, so a tree without ignored entries never
      // sets it up.
      if (!reincluded) reincluded.emplace(root);
      for (auto& path : reincluded->files_of(delta->old_file.path)) {
        // Counted before the UTF-8 test: a file whose name cannot be shown gets no row but still
        // counts towards the limit on line counting.
        ++listed;
        if (unicode::is_valid_utf8(path)) rows.push_back(StatusRow{std::move(path), GIT_STATUS_WT_NEW, true});
      }
      continue;
    }
    ++listed;
    if (!delta || !delta->old_file.path) continue;
    std::string path = delta->old_file.path;
    if (path.empty() || !unicode::is_valid_utf8(path)) continue;
    if (index) {
      const git_index_entry* indexed = git_index_get_bypath(index, path.c_str(), 0);
      // A sparse checkout leaves such entries out of the working tree on purpose, so their absence
      // from disk must not be listed as a change.
      if (indexed && (indexed->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE)) continue;
    }
    // Drops entries whose flags name no change on either side, such as a file that could not be
    // read.
    if (!(entry->status & (kStagedFlags | kUnstagedFlags | GIT_STATUS_CONFLICTED))) continue;
    rows.push_back(StatusRow{std::move(path), entry->status});
  }
  return rows;
}

// Line counts of the rows libgit2's diffs of a side cannot count: a
// re-included file by its own patch, a conflicted file against HEAD.
void count_unlisted_rows(const std::string& root, git_repository* repository, git_tree* tree,
                         const std::vector<std::string>& reincluded, const std::vector<std::string>& conflicted,
                         git_utils::LineCounts& counts) {
  auto add = [&](const std::string& path, git_patch* patch) {
    std::size_t context = 0, additions = 0, deletions = 0;
    // A patch that cannot be counted leaves no entry for its path, and the caller reads a missing
    // entry as 0 added and 0 deleted.
    if (git_patch_line_stats(&context, &additions, &deletions, patch) != 0) return;
    counts[path] = {static_cast<std::int64_t>(additions), static_cast<std::int64_t>(deletions)};
  };
  for (const auto& path : reincluded) {
    if (auto patch = untracked_file_patch(root, path)) add(path, patch->get());
  }
  if (conflicted.empty()) return;
  // One diff serves all conflicted paths. When it cannot be made, those files keep their rows and
  // count 0, and the status as a whole still succeeds.
  auto diff = conflict_diff(repository, tree, conflicted);
  if (!diff) return;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff->get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    git_patch* raw = nullptr;
    // The patch is asked for by its index in the diff; a delta without a path or a patch is passed
    // over and the rest are still counted.
    if (!path || git_patch_from_diff(&raw, diff->get(), i) != 0 || !raw) continue;
    git_utils::Patch patch(raw);
    add(path, patch.get());
  }
}

}  // namespace

namespace {

Result<GitStatusSnapshot> read_pinned_git_status(const std::string& root);

}  // namespace

Result<GitStatusSnapshot> read_git_status(const std::string& root) {
  // Asked before anything is opened, so a plain folder gets the neutral snapshot as a success and
  // not an error from the open.
  if (!git_utils::path_has_git_repository_marker(root)) return empty_git_status_snapshot(false);
  // A repository whose config names another work tree is not this folder's
  // to list: git run here would stage and commit that other folder, so the
  // Git tab says so instead of a list that no git action would match.
  TRY(git_utils::refuse_foreign_work_tree(root));
  return read_pinned_git_status(root);
}

namespace {

// The status of the workspace's folder, whatever work tree the config names.
Result<GitStatusSnapshot> read_pinned_git_status(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  std::string branch = head_branch_name(repository.get());
  git_index* index_raw = nullptr;
  // A failed index read leaves an empty handle instead of ending the status. The shortcut below is
  // then not taken, and the rows are read without the sparse checkout test.
  git_utils::Index index(git_repository_index(&index_raw, repository.get()) == 0 ? index_raw : nullptr);
  auto tree = git_utils::head_tree(repository.get());
  // Most reads find the working tree as the index left it; a parallel stat
  // pass proves that far faster than libgit2's walk, which then reads only
  // the staged side, or nothing when the index still records HEAD's tree.
  bool tree_matches = index && worktree_matches_index(root, index.get());
  // The working tree equals the index and the index equals HEAD's tree, so there is nothing to
  // list and only the branch is filled in. Before the first commit there is no tree, and the full
  // path below is taken.
  if (tree_matches && tree && index_records_tree(index.get(), *git_tree_id(tree.get()))) {
    auto answer = empty_git_status_snapshot(true);
    answer.branch_name = branch;
    return answer;
  }
  std::vector<std::string> linked;
  // A staged listing skips the rule file check inside status_list, so it is done here from the
  // index. On either path exactly one check runs, and it fills the same list of links.
  if (tree_matches) TRY(git_utils::refuse_unreadable_rule_files(repository.get(), index.get(), &linked));
  auto statuses = TRY(
      status_list(repository.get(), tree_matches ? StatusScope::StagedListing : StatusScope::Listing, &linked));
  std::size_t count = 0;
  auto rows = status_rows(root, statuses.get(), index.get(), count);

  // Line counts: one diff per side over the counted files. A side that
  // fails counts 0 for its files.
  git_utils::LineCounts staged_counts;
  git_utils::LineCounts unstaged_counts;
  if (count <= kMaxCountedStatusEntries) {
    std::vector<std::string> staged_paths;
    std::vector<std::string> unstaged_paths;
    std::vector<std::string> reincluded_paths;
    std::vector<std::string> conflicted_paths;
    for (const auto& row : rows) {
      // A skipped file keeps its row in the lists; only its line counts stay 0.
      if (should_skip_diff_stats(root, row.path)) continue;
      // The re-included mark must be tested before the flags: such a row has the new flag too and
      // would otherwise go to the unstaged diff, which cannot count it.
      if (row.reincluded) {
        reincluded_paths.push_back(row.path);
      } else if (is_conflicted(row)) {
        conflicted_paths.push_back(row.path);
      } else {
        // Two separate tests, not a choice: a file staged and edited again is counted in both
        // diffs.
        if (row.flags & kStagedFlags) staged_paths.push_back(row.path);
        if (row.flags & kUnstagedFlags) unstaged_paths.push_back(row.path);
      }
    }
    // A partial clone lacking what the counts need says so.
    staged_counts = TRY(git_utils::diff_stats_for_paths(repository.get(), tree.get(), staged_paths, true));
    // The re-included and conflicted files are added to this map afterwards, since both kinds are
    // listed on the unstaged side.
    unstaged_counts = TRY(git_utils::diff_stats_for_paths(repository.get(), tree.get(), unstaged_paths, false));
    count_unlisted_rows(root, repository.get(), tree.get(), reincluded_paths, conflicted_paths, unstaged_counts);
  }
  auto counts_of = [](const git_utils::LineCounts& counts, const std::string& path) {
    auto it = counts.find(path);
    // No entry means the file was skipped, uncounted or beyond the entry limit, and all three read
    // as zeros.
    return it == counts.end() ? std::pair<std::int64_t, std::int64_t>{0, 0} : it->second;
  };

  auto answer = empty_git_status_snapshot(true);
  answer.branch_name = branch;
  auto& files = answer.files;
  auto& staged_files = answer.staged_files;
  auto& unstaged_files = answer.unstaged_files;
  std::int64_t& total_added = answer.total_additions;
  std::int64_t& total_deleted = answer.total_deletions;
  for (const auto& row : rows) {
    bool staged = row.flags & kStagedFlags;
    bool unstaged = has_unstaged_side(row);
    auto s = staged ? counts_of(staged_counts, row.path) : std::pair<std::int64_t, std::int64_t>{0, 0};
    auto u = unstaged ? counts_of(unstaged_counts, row.path) : std::pair<std::int64_t, std::int64_t>{0, 0};
    std::string shown = utils::normalize_git_path(row.path);
    if (staged) staged_files.push_back(status_row(shown, staged_letter(row.flags), s.first, s.second));
    if (unstaged) unstaged_files.push_back(status_row(shown, unstaged_row_letter(row), u.first, u.second));
    // The combined row takes the unstaged letter when there is one: a file staged as "A" and then
    // edited shows "M". Its counts are the sum of both sides, so 3 added when staged and 2 added
    // later give 5, here and in the totals.
    files.push_back(status_row(shown, unstaged ? unstaged_row_letter(row) : staged_letter(row.flags),
                               s.first + u.first, s.second + u.second));
    total_added += s.first + u.first;
    total_deleted += s.second + u.second;
  }
  if (!linked.empty()) {
    // Sorted first because unique only drops equal neighbours. Both steps work on the raw bytes,
    // before the conversion to UTF-8 could make two different names look alike.
    std::sort(linked.begin(), linked.end());
    linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
    for (auto& path : linked) path = unicode::to_valid_utf8(path);
    answer.linked_rule_files = std::move(linked);
  }
  return answer;
}

}  // namespace

TruncatedLines truncate_diff_lines(std::string_view text, std::size_t max_lines) {
  // A limit of 0 answers with no text, a count of 0 and no truncation, whatever the input holds.
  if (max_lines == 0) return {};
  TruncatedLines out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Lines past the limit are still counted though not kept. With a limit of 2, "a\nb\nc" gives
    // the text "a\nb", a count of 3 and truncated true.
    if (out.line_count < max_lines) {
      // The break is written before every line but the first, so a final line break is not kept:
      // "a\n" is one line and comes back as "a", not truncated.
      if (out.line_count > 0) out.text += '\n';
      out.text += line;
    }
    ++out.line_count;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  out.truncated = out.line_count > max_lines;
  return out;
}

std::string truncate_diff_preview(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  auto cut = truncate_diff_lines(text, max_lines);
  // The byte limit applies to what the line limit left. The marker comes on top of either limit,
  // so the result can exceed max_bytes by the marker's length, and it is added once even when both
  // limits cut.
  if (cut.text.size() > max_bytes) {
    // The text is longer than max_bytes here, so reading the byte at this position is in range.
    // With a limit of 10 and a three-byte character at positions 9 to 11, byte 10 is a
    // continuation, so the cut moves back to 9 and drops the whole character.
    std::size_t end = max_bytes;
    // Back off to a character boundary: never end inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(cut.text[end]) & 0xC0) == 0x80) --end;
    cut.text.resize(end);
    cut.text += kDiffTruncatedMarker;
  } else if (cut.truncated) {
    cut.text += kDiffTruncatedMarker;
  }
  // The text is a member of a local object, which a plain return would copy; the move avoids that
  // for a long preview.
  return std::move(cut.text);
}

std::optional<std::string> blob_to_base64(git_blob* blob) {
  constexpr git_object_size_t kMax = 10485760;
  auto size = git_blob_rawsize(blob);
  if (size > kMax) return std::nullopt;
  return crypto::base64_encode(std::string_view(static_cast<const char*>(git_blob_rawcontent(blob)), size));
}

std::optional<std::string> read_image_base64(const std::string& path) {
  constexpr std::uint64_t kMax = 10485760;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMax) return std::nullopt;
  auto bytes = core::read_file_bytes(path);
  // The size is tested again on the bytes read, because the file can grow between the first test
  // and the read. The first test is there so that a huge file is not loaded at all.
  if (!bytes || bytes->size() > kMax) return std::nullopt;
  return crypto::base64_encode(*bytes);
}

namespace {

// The old side's image data from HEAD's tree; none on any failure.
std::optional<std::string> tree_image_base64(git_repository* repository, git_tree* tree, const char* path) {
  // There is no tree before the first commit, and then no old image either.
  if (!tree || !path) return std::nullopt;
  git_tree_entry* entry_raw = nullptr;
  if (git_tree_entry_bypath(&entry_raw, tree, path) != 0) return std::nullopt;
  git_utils::TreeEntry entry(entry_raw);
  git_blob* blob_raw = nullptr;
  // An entry that is not a blob, such as a submodule's commit, fails here and gives no data.
  if (git_blob_lookup(&blob_raw, repository, git_tree_entry_id(entry.get())) != 0) return std::nullopt;
  git_utils::Blob blob(blob_raw);
  return blob_to_base64(blob.get());
}

// Takes the image's data when it fits what is left of the answer's image
// budget; otherwise the record says it was left out.
WorkingTreeFileDiff charge_image(types::GitFileDiff record, std::size_t& used) {
  // Measures the Base64 text and not the image: 10 MiB of bytes become about 14 million
  // characters. One side of that size fits the 16 MiB budget, two together do not.
  std::size_t size = (record.old_image_data ? record.old_image_data->size() : 0) +
                     (record.new_image_data ? record.new_image_data->size() : 0);
  // Both sides are kept or both are dropped, so a before and after view is never half filled. A
  // dropped image does not use up budget, and a smaller one after it can still fit.
  if (used + size > kImageDataBudget) {
    record.old_image_data.reset();
    record.new_image_data.reset();
    return WorkingTreeFileDiff{std::move(record), true};
  }
  used += size;
  return WorkingTreeFileDiff{std::move(record), std::nullopt};
}

}  // namespace

namespace {

// Next covers a file that was recorded as well as one passed over. Stop ends the whole reading,
// because the text budget is gone or a partial clone lacks old contents.
enum class RecordStep { Next, Stop };

// The answer's records, one file at a time, within the answer's limits.
class DiffRecords {
 public:
  DiffRecords(const std::string& root, git_repository* repository, git_tree* tree)
      : root_(root), repository_(repository), tree_(tree) {}

  bool full() const { return out_.size() >= kMaxDiffRecords; }
  // The records, or the partial clone's lack of a file's old contents.
  Result<std::vector<WorkingTreeFileDiff>> take() {
    // Missing old contents turn the whole answer into an error, even when records were already
    // made, so a partial list is not mistaken for a full one.
    if (lacks_contents_) return Err(std::string(git_utils::kPartialCloneMissingText));
    // Hands the records over by moving them out, so this is the last call on the object.
    return std::move(out_);
  }

  // One file by its delta; `patch_of` makes its patch (null when it has none),
  // asked only for a file whose text is shown.
  RecordStep add(const git_diff_delta* delta, const std::function<git_utils::Patch()>& patch_of) {
    const char* old_path = delta->old_file.path;
    const char* new_path = delta->new_file.path;
    if (!old_path && !new_path) return RecordStep::Next;
    std::string path = delta_path_text(delta);
    if (is_heavy_diff_path(path)) return RecordStep::Next;
    // The larger of the two recorded sizes decides, and the next test asks the disk as well. Both
    // come before the patch is asked for, so a big file costs no diff.
    if (std::max(delta->old_file.size, delta->new_file.size) > kMaxDiffFileBytes) return RecordStep::Next;
    if (is_large_worktree_file(root_, path, kMaxDiffFileBytes)) return RecordStep::Next;
    auto old_mime = old_path ? git_utils::image_mime_type(old_path) : std::nullopt;
    auto new_mime = new_path ? git_utils::image_mime_type(new_path) : std::nullopt;
    // One image side is enough. Such a file gets no patch and leaves the text budget alone; only
    // the image budget is charged.
    if (old_mime || new_mime) {
      types::GitFileDiff record{.path = path, .is_binary = true, .is_image = true};
      if (old_mime && delta->status != GIT_DELTA_ADDED) {
        record.old_image_data = tree_image_base64(repository_, tree_, old_path);
        // No data alone is not a reason to stop: the image may be too large or absent from HEAD.
        // Only a blob that a partial clone lacks ends the reading.
        if (!record.old_image_data && lacks_old_side(delta)) return RecordStep::Stop;
      }
      if (delta->status != GIT_DELTA_DELETED && new_mime && new_path) {
        record.new_image_data = read_image_base64((std::filesystem::path(root_) / new_path).string());
      }
      record.old_image_mime = old_mime;
      record.new_image_mime = new_mime;
      out_.push_back(charge_image(std::move(record), image_used_));
      return RecordStep::Next;
    }
    auto patch = patch_of();
    // A null patch normally skips the file. The partial clone test runs only in this case, so
    // files with a patch do not pay for it.
    if (!patch) return lacks_old_side(delta) ? RecordStep::Stop : RecordStep::Next;
    auto text = git_utils::diff_patch_to_string(patch.get());
    if (!text || is_blank(*text)) return RecordStep::Next;
    // Must come before the cut below: both numbers are unsigned, and a used_ above the budget
    // would make the remainder wrap to a huge limit.
    if (used_ >= kDiffTextBudget) return RecordStep::Stop;
    auto preview =
        truncate_diff_preview(*text, kMaxPreviewLines, std::min(kMaxPreviewBytes, kDiffTextBudget - used_));
    // With 2000000 bytes used, 97152 remain and become the limit in place of 262144. A very small
    // remainder can cut the text down to nothing visible, which this test drops if no marker was
    // added.
    if (is_blank(preview)) return RecordStep::Next;
    // The marker is part of the size, so used_ can end slightly above the budget; the test before
    // the cut allows for that.
    used_ += preview.size();
    out_.push_back(WorkingTreeFileDiff{types::GitFileDiff{.path = std::move(path), .diff = std::move(preview)}, {}});
    return RecordStep::Next;
  }

 private:
  // Whether the file's old side is a blob a partial clone lacks (the new
  // side is the working tree's); the answer then says so.
  bool lacks_old_side(const git_diff_delta* delta) {
    // Asked of the repository once and then remembered. The call also sets lacks_contents_, which
    // take() reads, so it is more than a question: a true answer must be followed by Stop.
    if (!partial_clone_) partial_clone_ = git_utils::is_partial_clone(repository_);
    lacks_contents_ = *partial_clone_ && git_utils::delta_lacks_blob(repository_, delta, false);
    return lacks_contents_;
  }

  // A reference and two plain pointers, none of them owned: the root text, the repository and the
  // tree must outlive this object. The tree is null before the first commit.
  const std::string& root_;
  git_repository* repository_;
  git_tree* tree_;
  std::optional<bool> partial_clone_;
  bool lacks_contents_ = false;
  std::vector<WorkingTreeFileDiff> out_;
  std::size_t used_ = 0;
  std::size_t image_used_ = 0;
};

git_utils::Patch patch_at(git_diff* diff, std::size_t index) {
  git_patch* raw = nullptr;
  // A failure becomes an empty handle, which DiffRecords::add treats as a file without a patch.
  if (git_patch_from_diff(&raw, diff, index) != 0) return nullptr;
  return git_utils::Patch(raw);
}

// The conflicted files of a diff against HEAD, by path; none for a file whose
// working copy equals HEAD's, as git prints none.
struct ConflictDeltas {
  git_utils::Diff diff;
  // Maps a path to its position in the diff beside it. The positions mean nothing in another diff,
  // so the two are kept and moved together.
  std::unordered_map<std::string, std::size_t> at;
};

ConflictDeltas conflict_deltas(git_repository* repository, git_tree* tree, git_diff* diff) {
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta->status == GIT_DELTA_CONFLICTED && delta->new_file.path) paths.emplace_back(delta->new_file.path);
  }
  ConflictDeltas out;
  // Without conflicts the second diff is not made, and the empty map answers every lookup with
  // "not found".
  if (paths.empty()) return out;
  auto against_head = conflict_diff(repository, tree, paths);
  if (!against_head) return out;
  out.diff = std::move(*against_head);
  for (std::size_t i = 0, n = git_diff_num_deltas(out.diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(out.diff.get(), i);
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    if (path) out.at.emplace(path, i);
  }
  return out;
}

}  // namespace

Result<std::vector<WorkingTreeFileDiff>> read_working_tree_diffs(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  TRY(git_utils::refuse_unreadable_rule_files(repository.get()));
  auto tree = git_utils::head_tree(repository.get());
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // Ignored entries (their folders not entered) come along for git's rules to decide.
  options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT |
                   GIT_DIFF_INCLUDE_IGNORED;
  git_diff* raw = nullptr;
  // Compares HEAD with the files on disk while taking the index into account, so staged and
  // unstaged changes to a file come out as one diff. A null tree stands for an empty one, and
  // every file is then an addition.
  int rc = git_diff_tree_to_workdir_with_index(&raw, repository.get(), tree.get(), &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Diff diff(raw);
  auto conflicts = conflict_deltas(repository.get(), tree.get(), diff.get());
  std::optional<ReincludedFiles> reincluded;
  DiffRecords records(root, repository.get(), tree.get());
  std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count && !records.full(); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    RecordStep step = RecordStep::Next;
    // An ignored entry can be a whole folder, so one delta may lead to several records. It yields
    // only the files that git's rules take back in.
    if (delta->status == GIT_DELTA_IGNORED) {
      if (!delta->old_file.path) continue;
      if (!reincluded) reincluded.emplace(root);
      for (const auto& path : reincluded->files_of(delta->old_file.path)) {
        // The loop condition outside is tested once per delta; a folder with many files needs the
        // limit tested here as well.
        if (records.full()) break;
        // Left out before the file is read, as a large untracked file is.
        if (is_heavy_diff_path(path) || is_large_worktree_file(root, path, kMaxDiffFileBytes)) continue;
        auto patch = untracked_file_patch(root, path);
        if (!patch) continue;
        // The bytes stay in `patch` until the record is made.
        step = records.add(git_patch_get_delta(patch->get()), [&] { return std::move(patch->patch); });
        // Leaves only the inner loop. The step keeps its value, and the test at the end of the
        // outer loop ends the reading.
        if (step == RecordStep::Stop) break;
      }
    } else if (delta->status == GIT_DELTA_CONFLICTED) {
      auto found = delta->new_file.path ? conflicts.at.find(delta->new_file.path) : conflicts.at.end();
      // The conflicted delta itself is not recorded; its counterpart in the diff against HEAD is.
      // No counterpart means the file has no differences to show there, or that diff could not be
      // made.
      if (found == conflicts.at.end()) continue;
      std::size_t at = found->second;
      step = records.add(git_diff_get_delta(conflicts.diff.get(), at),
                         [&] { return patch_at(conflicts.diff.get(), at); });
    } else {
      step = records.add(delta, [&] { return patch_at(diff.get(), i); });
    }
    if (step == RecordStep::Stop) break;
  }
  return records.take();
}

std::string build_combined_diff(git_diff* diff) {
  std::string out;
  std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    if (!path) continue;
    git_patch* patch_raw = nullptr;
    // A delta whose patch cannot be made is left out, and the files after it are still added.
    if (git_patch_from_diff(&patch_raw, diff, i) != 0 || !patch_raw) continue;
    git_utils::Patch patch(patch_raw);
    auto text = git_utils::diff_patch_to_string(patch.get());
    if (!text || is_blank(*text)) continue;
    if (!out.empty()) out += "\n\n";
    out += "=== " + unicode::to_valid_utf8(path) + " ===\n" + *text;
  }
  return out;
}

namespace {

Result<std::string> collect_diff(git_repository* repository, git_tree* head_tree,
                                 const std::optional<std::vector<std::string>>& paths, bool worktree) {
  // An empty list must end here, because libgit2 reads an empty pathspec as "every file". No list
  // at all does mean the whole tree and goes on.
  if (paths && paths->empty()) return std::string();
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  std::vector<char*> specs;
  std::vector<std::string> owned = paths ? *paths : std::vector<std::string>{};
  // The pointers refer to the strings in the copy, so it must not change or go away before the
  // diff is made.
  for (auto& p : owned) specs.push_back(p.data());
  if (!specs.empty()) options.pathspec = {specs.data(), specs.size()};
  git_diff* raw = nullptr;
  int rc = 0;
  // Both branches compare with HEAD, not with each other: the worktree text of a file therefore
  // also holds what is already staged in it.
  if (worktree) {
    TRY(git_utils::refuse_unreadable_rule_files(repository));
    options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
    rc = git_diff_tree_to_workdir_with_index(&raw, repository, head_tree, &options);
  } else {
    git_index* index_raw = nullptr;
    rc = git_repository_index(&index_raw, repository);
    if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
    git_utils::Index index(index_raw);
    rc = git_diff_tree_to_index(&raw, repository, head_tree, index.get(), &options);
  }
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Diff diff(raw);
  // The patches look up the changed paths' attributes.
  if (!worktree) TRY(git_utils::refuse_unreadable_attribute_files(repository, git_utils::delta_paths(diff.get())));
  return build_combined_diff(diff.get());
}

}  // namespace

Result<std::string> collect_index_diff(git_repository* repository, git_tree* head_tree,
                                       const std::optional<std::vector<std::string>>& paths) {
  return collect_diff(repository, head_tree, paths, false);
}

Result<std::string> collect_worktree_diff(git_repository* repository, git_tree* head_tree,
                                          const std::optional<std::vector<std::string>>& paths) {
  return collect_diff(repository, head_tree, paths, true);
}

Result<std::string> collect_workspace_diff(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  auto tree = git_utils::head_tree(repository.get());
  auto staged = TRY(collect_index_diff(repository.get(), tree.get(), std::nullopt));
  // Any staged text is the whole answer, and unstaged changes are then not mentioned.
  if (!is_blank(staged)) return staged;
  return collect_worktree_diff(repository.get(), tree.get(), std::nullopt);
}

std::string normalize_commit_scope_path(std::string_view path) {
  std::string out = utils::normalize_git_path(path);
  auto start = out.find_first_not_of('/');
  // A path of slashes alone has nothing left and gives an empty text, which callers skip.
  // Otherwise only the outer slashes go: "/src/a/" becomes "src/a".
  if (start == std::string::npos) return {};
  auto end = out.find_last_not_of('/');
  return out.substr(start, end - start + 1);
}

Result<std::string> collect_commit_scope_diff(const std::string& root,
                                              const std::optional<std::vector<std::string>>& selection) {
  // No selection and an empty selection differ: the first means the whole workspace, the second
  // means nothing and gives an empty text.
  if (!selection) return collect_workspace_diff(root);
  if (selection->empty()) return std::string();
  auto repository = TRY(open_repository_at_root(root));
  auto tree = git_utils::head_tree(repository.get());
  auto statuses = status_list(repository.get(), StatusScope::Listing);
  if (!statuses) return Err("failed to read git status for commit scope: " + statuses.error());
  std::unordered_map<std::string, std::string> staged_map;
  std::unordered_map<std::string, std::string> unstaged_map;
  std::size_t count = git_status_list_entrycount(statuses->get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(statuses->get(), i);
    const git_diff_delta* delta = entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (!delta || !delta->old_file.path || !unicode::is_valid_utf8(delta->old_file.path)) continue;
    std::string path(unicode::trim(delta->old_file.path));
    if (path.empty()) continue;
    auto key = normalize_commit_scope_path(path);
    if (key.empty()) continue;
    // The key is the normalized form that a selection is looked up by, the value the path passed
    // to the diff. A file changed on both sides gets into both maps, and the first path for a key
    // stays.
    if (entry->status & kStagedFlags) staged_map.try_emplace(key, path);
    if (entry->status & kUnstagedFlags) unstaged_map.try_emplace(key, path);
  }
  std::vector<std::string> staged;
  std::vector<std::string> unstaged;
  auto add_once = [](std::vector<std::string>& list, const std::string& path) {
    // Two spellings of one file, such as "a.txt" and "/a.txt", lead to the same stored path, so it
    // is added once. The order of the selection is kept.
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  };
  for (const auto& selected : *selection) {
    auto key = normalize_commit_scope_path(selected);
    if (key.empty()) continue;
    // The staged side wins for each file on its own: one selected file can give its staged diff
    // while another gives its unstaged one. A selected path without a change is passed over.
    if (auto it = staged_map.find(key); it != staged_map.end()) {
      add_once(staged, it->second);
    } else if (auto un = unstaged_map.find(key); un != unstaged_map.end()) {
      add_once(unstaged, un->second);
    }
  }
  // Either list may be empty; collect_diff then answers with an empty text, which the join below
  // leaves out.
  auto staged_text = TRY(collect_index_diff(repository.get(), tree.get(), staged));
  auto unstaged_text = TRY(collect_worktree_diff(repository.get(), tree.get(), unstaged));
  std::string out;
  for (auto* text : {&staged_text, &unstaged_text}) {
    if (is_blank(*text)) continue;
    if (!out.empty()) out += "\n\n";
    out += *text;
  }
  return out;
}

std::vector<std::string> action_paths_for_file(const std::string& root, std::string_view path) {
  std::string target(unicode::trim(utils::normalize_git_path(path)));
  if (target.empty()) return {};
  auto repository = open_repository_at_root(root);
  // Failing to open the repository or to read its status is not reported. The answer falls back to
  // the given path alone, which is also the result for a file that is in no rename.
  if (!repository) return {target};
  auto statuses = status_list(repository->get(), StatusScope::ActionPairs);
  if (!statuses) return {target};
  std::size_t count = git_status_list_entrycount(statuses->get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(statuses->get(), i);
    if (!(entry->status & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED))) continue;
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    if (!delta || !delta->old_file.path || !delta->new_file.path) continue;
    auto old_path = utils::normalize_git_path(unicode::to_valid_utf8(delta->old_file.path));
    auto new_path = utils::normalize_git_path(unicode::to_valid_utf8(delta->new_file.path));
    // Either name finds the pair: with a.txt moved to b.txt, asking for a.txt or for b.txt returns
    // both, the old name first.
    if (old_path != target && new_path != target) continue;
    if (old_path == new_path) return {target};
    return {old_path, new_path};
  }
  return {target};
}

}  // namespace tolvex::git
