/*
 * Plain value structs that carry the arguments of the git commands from the front ends to the
 * handlers in commands.cpp. They hold no checks of their own: the tables in command_params.cpp say
 * which keys must be present, and the handlers trim, refuse or default the values. A struct, its
 * TOLVEX_DECLARE_RECORD line and its schema have to change together, with the members in the same
 * order.
 */
#pragma once
// The parameters of the git panel's commands, one record per shape, read by
// both front ends. Fields are declared in the order the commands check them.
// Optional fields are optionals (absent and null alike), so a command
// forwarded to the daemon sends each key as it came, null when absent.

#include <cstdint>
#include <optional>
#include <string>

#include "types/json_codec.h"

namespace tolvex::git::params {

// Enough for commands that act on a workspace as a whole, reads and changes alike. When a command
// runs locally, the id is looked up in the workspace map through Context::entry_of.
struct Workspace {
  std::string workspace_id;
};

// A path first, then the workspace.
struct PathInWorkspace {
  std::string path;
  std::string workspace_id;
};

struct Log {
  std::optional<std::uint32_t> limit;
  std::string workspace_id;
};

struct History {
  std::optional<std::string> branch;
  std::optional<std::string> query;
  std::optional<std::string> author;
  std::optional<std::int64_t> date_from;
  std::optional<std::int64_t> date_to;
  std::optional<std::string> snapshot_id;
  std::optional<std::uint64_t> offset;
  // 64 bits wide, as is the offset, while the limit in Log has 32; the reading functions take them
  // as they are.
  std::optional<std::uint64_t> limit;
  std::string workspace_id;
};

struct CommitDetails {
  std::string commit_hash;
  std::optional<std::uint32_t> max_diff_lines;
  std::string workspace_id;
};

struct CommitDiff {
  std::string sha;
  std::optional<std::string> path;
  std::optional<std::uint32_t> context_lines;
  std::string workspace_id;
};

struct PushPreview {
  std::string remote;
  std::string branch;
  std::optional<std::uint32_t> limit;
  std::string workspace_id;
};

struct CommitRef {
  // Refused by resolve_git_commit_ref when blank, otherwise handed on untrimmed.
  std::string target;
  std::string workspace_id;
};

struct Roots {
  // Absent means 2, and the command keeps the value within 1 to 6.
  std::optional<std::uint32_t> depth;
  std::string workspace_id;
};

struct Commit {
  std::string message;
  std::string workspace_id;
};

struct Reset {
  // soft, hard, keep or mixed, in upper or lower case; blank means mixed and reset_flag refuses
  // other text.
  std::string mode;
  std::string commit_hash;
  std::string workspace_id;
};

// The workspace first, then the commit.
struct CommitInWorkspace {
  std::string workspace_id;
  std::string commit_hash;
};

struct Fetch {
  std::optional<std::string> remote;
  std::string workspace_id;
};

struct Pull {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> strategy;
  // Absent counts as false, as it does for no_verify.
  std::optional<bool> no_commit;
  std::optional<bool> no_verify;
  std::string workspace_id;
};

struct Push {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<bool> force_with_lease;
  std::optional<bool> push_tags;
  // The one flag here whose absence means true: a push runs the hooks unless the caller says
  // false.
  std::optional<bool> run_hooks;
  std::optional<bool> push_to_gerrit;
  std::optional<std::string> topic;
  std::optional<std::string> reviewers;
  std::optional<std::string> cc;
  std::string workspace_id;
};

struct BranchCompare {
  std::string target_branch;
  std::string current_branch;
  std::optional<std::uint64_t> limit;
  std::string workspace_id;
};

struct BranchDiff {
  std::string workspace_id;
  std::string from_branch;
  std::string to_branch;
};

struct WorktreeDiff {
  std::string workspace_id;
  std::string branch;
};

struct BranchFileDiff {
  std::string workspace_id;
  std::string from_branch;
  std::string to_branch;
  std::string path;
};

struct WorktreeFileDiff {
  std::string workspace_id;
  std::string branch;
  std::string path;
};

// create_git_branch, checkout_git_branch and merge_git_branch.
struct BranchName {
  std::string name;
  std::string workspace_id;
};

struct CreateFromBranch {
  // The branch to be created; source_branch is the one it starts from.
  std::string name;
  std::string source_branch;
  std::string workspace_id;
};

struct CreateFromCommit {
  std::string name;
  std::string commit_hash;
  std::string workspace_id;
};

struct RenameBranch {
  std::string old_name;
  std::string new_name;
  std::string workspace_id;
};

struct DeleteBranch {
  std::string name;
  // Absent counts as false.
  std::optional<bool> force;
  // The page's own choice, never sent on to the daemon.
  std::optional<bool> remove_occupied_worktree;
  std::string workspace_id;
};

struct UpdateBranch {
  std::string branch_name;
  std::string workspace_id;
};

struct Rebase {
  std::string onto_branch;
  std::string workspace_id;
};

struct PullRequest {
  // Starts at 0 because a bare integer member would otherwise be indeterminate; strings and
  // optionals start out empty by themselves.
  std::uint64_t pr_number = 0;
  std::string workspace_id;
};

struct PrWorkflow {
  std::string upstream_repo;
  std::string base_branch;
  std::string head_owner;
  std::string head_branch;
  std::string title;
  std::optional<std::string> body;
  // Not defaulted on the way to PrWorkflowRequest, so absent and false arrive there as different
  // values.
  std::optional<bool> comment_after_create;
  std::optional<std::string> comment_body;
  std::string workspace_id;
};

}  // namespace tolvex::git::params

// These lines declare the RecordTraits specializations whose schema() is defined in
// command_params.cpp. They stand outside tolvex::git::params and so spell the names in full. A new
// record needs a line here and a schema there before a command can bind it.
TOLVEX_DECLARE_RECORD(tolvex::git::params::Workspace);
TOLVEX_DECLARE_RECORD(tolvex::git::params::PathInWorkspace);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Log);
TOLVEX_DECLARE_RECORD(tolvex::git::params::History);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CommitDetails);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CommitDiff);
TOLVEX_DECLARE_RECORD(tolvex::git::params::PushPreview);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CommitRef);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Roots);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Commit);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Reset);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CommitInWorkspace);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Fetch);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Pull);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Push);
TOLVEX_DECLARE_RECORD(tolvex::git::params::BranchCompare);
TOLVEX_DECLARE_RECORD(tolvex::git::params::BranchDiff);
TOLVEX_DECLARE_RECORD(tolvex::git::params::WorktreeDiff);
TOLVEX_DECLARE_RECORD(tolvex::git::params::BranchFileDiff);
TOLVEX_DECLARE_RECORD(tolvex::git::params::WorktreeFileDiff);
TOLVEX_DECLARE_RECORD(tolvex::git::params::BranchName);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CreateFromBranch);
TOLVEX_DECLARE_RECORD(tolvex::git::params::CreateFromCommit);
TOLVEX_DECLARE_RECORD(tolvex::git::params::RenameBranch);
TOLVEX_DECLARE_RECORD(tolvex::git::params::DeleteBranch);
TOLVEX_DECLARE_RECORD(tolvex::git::params::UpdateBranch);
TOLVEX_DECLARE_RECORD(tolvex::git::params::Rebase);
TOLVEX_DECLARE_RECORD(tolvex::git::params::PullRequest);
TOLVEX_DECLARE_RECORD(tolvex::git::params::PrWorkflow);
