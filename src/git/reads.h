#pragma once
// The libgit2 reads of the git panel: working-tree status and diffs, the diff
// texts a commit message is written from, commit diffs and details, the log,
// the history, push previews, commit references and the remote URL. Each takes
// a repository root (or a copied entry) and opens its own repository.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "git/records.h"
#include "types/git.h"

struct git_repository;
struct git_tree;
struct git_diff;
struct git_blob;

namespace tolvex::git {

// ---- Working tree --------------------------------------------------------

// The status answer of a folder without a repository (or of any, empty).
GitStatusSnapshot empty_git_status_snapshot(bool is_git_repository);
// Branch, the three file lists and the line totals.
Result<GitStatusSnapshot> read_git_status(const std::string& root);

// Lock files, bundles and generated folders, never diffed or counted.
bool is_heavy_diff_path(std::string_view path);
// Heavy, or a regular file over 256 KiB.
bool should_skip_diff_stats(const std::string& root, std::string_view path);
// A regular file (links followed) larger than the limit.
bool is_large_worktree_file(const std::string& root, std::string_view path, std::uint64_t limit);

// Every changed file against HEAD, bounded in count, size and total text.
Result<std::vector<WorkingTreeFileDiff>> read_working_tree_diffs(const std::string& root);
// One file's whole diff against HEAD: `git diff` first, libgit2 when it gives nothing.
Result<std::string> read_file_full_diff(const std::string& root, const std::string& path);

// The marker appended to a cut diff text.
inline constexpr std::string_view kDiffTruncatedMarker = "\n\n[diff truncated for performance]";
struct TruncatedLines {
  std::string text;
  std::uint64_t line_count = 0;
  bool truncated = false;
  bool operator==(const TruncatedLines&) const = default;
};
TruncatedLines truncate_diff_lines(std::string_view text, std::size_t max_lines);
std::string truncate_diff_preview(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

// Base64 of a blob, none above 10 MiB.
std::optional<std::string> blob_to_base64(git_blob* blob);
std::optional<std::string> read_image_base64(const std::string& path);

// "=== path ===\n<patch>" per file with a non-blank patch, joined by blank lines.
std::string build_combined_diff(git_diff* diff);
Result<std::string> collect_index_diff(git_repository* repository, git_tree* head_tree,
                                       const std::optional<std::vector<std::string>>& paths);
Result<std::string> collect_worktree_diff(git_repository* repository, git_tree* head_tree,
                                          const std::optional<std::vector<std::string>>& paths);
// The staged diff, or the unstaged one when nothing is staged.
Result<std::string> collect_workspace_diff(const std::string& root);
// The selected files' staged (else unstaged) changes; the whole workspace without a selection.
Result<std::string> collect_commit_scope_diff(const std::string& root,
                                              const std::optional<std::vector<std::string>>& selection);
std::string normalize_commit_scope_path(std::string_view path);
// The repository paths a per-file change acts on: both sides of a detected rename.
std::vector<std::string> action_paths_for_file(const std::string& root, std::string_view path);

// ---- Commits ---------------------------------------------------------------

std::string delta_status_letter(int delta_status);

Result<std::vector<types::GitCommitDiff>> read_commit_diff(const std::string& root, const std::string& sha,
                                                           const std::optional<std::string>& path,
                                                           std::optional<std::uint32_t> context_lines);
Result<types::GitCommitDetails> read_commit_details(const std::string& root, const std::string& commit_hash,
                                                    std::optional<std::uint32_t> max_diff_lines);

Result<GitLogResponse> read_git_log(const std::string& root, std::optional<std::uint32_t> limit);

struct HistoryQuery {
  std::optional<std::string> branch;
  std::optional<std::string> query;
  std::optional<std::string> author;
  std::optional<std::int64_t> date_from;
  std::optional<std::int64_t> date_to;
  std::optional<std::string> snapshot_id;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};
Result<types::GitHistoryResponse> read_commit_history(const std::string& root, const HistoryQuery& query);

// Labels per commit id text (short reference names, sorted, once each).
std::unordered_map<std::string, std::vector<std::string>> collect_commit_refs_map(git_repository* repository);
struct HistoryPage {
  std::vector<types::GitHistoryCommit> commits;
  std::uint64_t total = 0;
  bool has_more = false;
};
HistoryPage paginate_history_commits(std::vector<types::GitHistoryCommit> commits, std::uint64_t offset,
                                     std::uint64_t limit);

Result<types::GitPushPreviewResponse> read_push_preview(const std::string& root, const std::string& remote,
                                                        const std::string& branch, std::optional<std::uint32_t> limit);
Result<std::string> resolve_commit_ref(const std::string& root, const std::string& target);
// The URL of "origin", else of the first remote; credentials dropped.
Result<std::optional<std::string>> read_remote_url(const std::string& root);
std::string strip_url_credentials(std::string_view url);

}  // namespace tolvex::git
