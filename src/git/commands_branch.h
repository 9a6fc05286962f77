#pragma once
// The branch panel's work on a repository root: listing, creation, checkout,
// rename, delete. Each opens its own repository; the commands in commands.cpp
// copy the workspace entry, take the repository's lock for changes and run
// these on the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "git/records.h"
#include "types/git.h"

struct git_repository;

namespace tolvex::git::commands_branch {

// Local and remote-tracking branches with tips, upstreams and ahead/behind;
// a folder without a git marker gets the neutral answer naming `workspace_id`.
Result<GitBranchListResponse> list_git_branches(const std::string& root, const std::string& workspace_id);

// "refs/remotes/origin/a/b", "remotes/origin/a/b" or "origin/a/b" -> ("origin", "a/b").
std::optional<std::pair<std::string, std::string>> parse_remote_branch(std::string_view name);

enum class StartPoint { Head, Branch, Commit };
// Creates the branch at HEAD, at a branch or reference, or at a full commit
// id, then switches to it (a checkout conflict leaves the new branch).
Status create_branch(const std::string& root, std::string_view name, StartPoint start, std::string_view source);

// A branch or revision to an object id: refs/heads/, then refs/remotes/, then
// a revision, not peeled.
Result<std::string> resolve_ref_to_oid(git_repository* repository, std::string_view name);

// The commits reachable from `include` and not from `exclude`, newest first in
// topological order, at most `limit`; labels from `refs`.
Result<std::vector<types::GitHistoryCommit>> collect_unique_commits(
    git_repository* repository, std::string_view include, std::string_view exclude, std::size_t limit,
    const std::unordered_map<std::string, std::vector<std::string>>& refs);
// Both sides of a comparison; equal names give two empty lists unopened.
Result<types::GitBranchCompareCommitSets> compare_branch_commits(const std::string& root, std::string_view target,
                                                                 std::string_view current,
                                                                 std::optional<std::uint64_t> limit);

// One record per section of a multi-file patch, in the patch's order.
std::vector<types::GitCommitDiff> parse_patch_diff_entries(std::string_view patch);
// A folder path for equality tests: valid text, "/" separators, case kept.
std::string normalize_compare_path(std::string_view path);

// The files that differ between two revisions, or between a revision and the
// working tree (`to` none), with their status letters; empty diff texts.
Result<std::vector<types::GitCommitDiff>> diff_file_list(const std::string& root, std::string_view from,
                                                         std::optional<std::string_view> to);
// One file's diff between two revisions or against the working tree.
Result<types::GitCommitDiff> diff_one_file(const std::string& root, std::string_view from,
                                           std::optional<std::string_view> to, std::string_view path);

// One local branch as an update from its upstream sees it, read fresh.
struct LocalBranchUpdateState {
  std::string branch_name;
  std::optional<std::string> upstream_name;
  std::optional<std::string> upstream_remote;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::string local_oid;
  bool is_current = false;
  std::optional<std::string> upstream_oid;
};
Result<LocalBranchUpdateState> load_local_branch_update_state(const std::string& root, std::string_view branch);
types::GitBranchUpdateResult branch_update_result(std::string_view branch, std::string_view status,
                                                  std::optional<std::string_view> reason, std::string_view message,
                                                  std::optional<std::string_view> worktree_path);
types::GitBranchUpdateResult no_upstream_branch_update_result(std::string_view branch);
// git's refusal of an update-ref whose expected old value no longer held.
bool is_stale_update_ref_error(std::string_view text, std::string_view branch);
// Another worktree (not the root itself) that has the branch checked out.
std::optional<std::string> find_branch_worktree_path(const std::string& root, std::string_view branch);
// Fetches and moves a branch that is only behind forward to its upstream
// (the current one by a fast-forward-only pull), never merging or rebasing;
// states the user must act on come back as the result's status.
Result<types::GitBranchUpdateResult> update_git_branch_local(const std::string& root, std::string_view branch);
Result<types::GitBranchUpdateResult> update_non_current_local_branch(const std::string& root, std::string_view branch);

// Any staged, unstaged or untracked (not ignored) change.
Result<bool> has_uncommitted_changes(git_repository* repository);
// Refuses while the working tree holds any change, untracked files included.
Status ensure_checkout_precondition_clean(git_repository* repository);
// On `expected`, with a clean working tree.
Status verify_checkout_postcondition(const std::string& root, std::string_view expected);

// Switches to a local branch, or creates one tracking a remote-tracking branch.
Status checkout_git_branch(const std::string& root, std::string_view name);

Status rename_git_branch(const std::string& root, std::string_view old_name, std::string_view new_name);
Status delete_git_branch(const std::string& root, std::string_view name, bool force, bool remove_occupied_worktree);

// git's refusal to delete a branch another worktree holds, in either wording.
bool is_branch_used_by_worktree_error(std::string_view text);
std::optional<std::string> extract_worktree_path_from_delete_error(std::string_view text);
std::string build_delete_branch_worktree_error(std::string_view branch, std::string_view text);

}  // namespace tolvex::git::commands_branch
