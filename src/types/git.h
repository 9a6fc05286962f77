#pragma once
// The git panel's answers: diffs, status rows, log and history rows, commit
// details, push previews, branch rows and the pull-request workflow. Written
// as command answers and, in remote mode, read back from the daemon's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

struct GitFileDiff {
  std::string path;
  std::string diff;
  bool is_binary = false;
  bool is_image = false;
  std::optional<std::string> old_image_data;
  std::optional<std::string> new_image_data;
  std::optional<std::string> old_image_mime;
  std::optional<std::string> new_image_mime;
  bool operator==(const GitFileDiff&) const = default;
};

struct GitCommitDiff {
  std::string path;
  std::string status;
  std::string diff;
  bool is_binary = false;
  bool is_image = false;
  std::optional<std::string> old_image_data;
  std::optional<std::string> new_image_data;
  std::optional<std::string> old_image_mime;
  std::optional<std::string> new_image_mime;
  bool operator==(const GitCommitDiff&) const = default;
};

// One row of the status answer; its field table keeps the keys in byte order.
struct GitFileStatus {
  std::string path;
  std::string status;
  std::int64_t additions = 0;
  std::int64_t deletions = 0;
  bool operator==(const GitFileStatus&) const = default;
};

struct GitLogEntry {
  std::string sha;
  std::string summary;
  std::string author;
  std::int64_t timestamp = 0;
  bool operator==(const GitLogEntry&) const = default;
};

struct GitHistoryCommit {
  std::string sha;
  std::string short_sha;
  std::string summary;
  std::string message;
  std::string author;
  std::string author_email;
  std::int64_t timestamp = 0;
  std::vector<std::string> parents;
  std::vector<std::string> refs;
  bool operator==(const GitHistoryCommit&) const = default;
};

struct GitHistoryResponse {
  std::string snapshot_id;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool has_more = false;
  std::vector<GitHistoryCommit> commits;
  bool operator==(const GitHistoryResponse&) const = default;
};

struct GitCommitFileChange {
  std::string path;
  std::optional<std::string> old_path;
  std::string status;
  std::int64_t additions = 0;
  std::int64_t deletions = 0;
  bool is_binary = false;
  bool is_image = false;
  std::string diff;
  std::uint64_t line_count = 0;
  bool truncated = false;
  bool operator==(const GitCommitFileChange&) const = default;
};

struct GitCommitDetails {
  std::string sha;
  std::string summary;
  std::string message;
  std::string author;
  std::string author_email;
  std::string committer;
  std::string committer_email;
  std::int64_t author_time = 0;
  std::int64_t commit_time = 0;
  std::vector<std::string> parents;
  std::vector<GitCommitFileChange> files;
  std::int64_t total_additions = 0;
  std::int64_t total_deletions = 0;
  bool operator==(const GitCommitDetails&) const = default;
};

struct GitPushPreviewResponse {
  std::string source_branch;
  std::string target_remote;
  std::string target_branch;
  std::string target_ref;
  bool target_found = false;
  bool has_more = false;
  std::vector<GitHistoryCommit> commits;
  bool operator==(const GitPushPreviewResponse&) const = default;
};

struct GitBranchCompareCommitSets {
  std::vector<GitHistoryCommit> target_only_commits;
  std::vector<GitHistoryCommit> current_only_commits;
  bool operator==(const GitBranchCompareCommitSets&) const = default;
};

struct GitBranchUpdateResult {
  std::string branch;
  std::string status;
  std::optional<std::string> reason;
  std::string message;
  std::optional<std::string> worktree_path;
  bool operator==(const GitBranchUpdateResult&) const = default;
};

// One branch of the listing; its field table keeps the keys in byte order.
struct GitBranchListItem {
  std::string name;
  bool is_current = false;
  bool is_remote = false;
  std::optional<std::string> remote;
  std::int64_t last_commit = 0;
  std::optional<std::string> head_sha;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::optional<std::string> upstream;
  bool operator==(const GitBranchListItem&) const = default;
};

// Write only; its time key is snake_case.
struct BranchInfo {
  std::string name;
  std::int64_t last_commit = 0;
  bool operator==(const BranchInfo&) const = default;
};

struct GitPrWorkflowDefaults {
  std::string upstream_repo;
  std::string base_branch;
  std::string head_owner;
  std::string head_branch;
  std::string title;
  std::string body;
  std::string comment_body;
  bool can_create = false;
  std::optional<std::string> disabled_reason;
  bool operator==(const GitPrWorkflowDefaults&) const = default;
};

struct GitPrWorkflowStage {
  std::string key;
  std::string status;
  std::string detail;
  std::optional<std::string> command;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
  bool operator==(const GitPrWorkflowStage&) const = default;
};

struct GitPrExistingPullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string state;
  std::string head_ref_name;
  std::string base_ref_name;
  bool operator==(const GitPrExistingPullRequest&) const = default;
};

struct GitPrWorkflowResult {
  bool ok = false;
  std::string status;
  std::string message;
  std::optional<std::string> error_category;
  std::optional<std::string> next_action_hint;
  std::optional<std::string> pr_url;
  std::optional<std::uint64_t> pr_number;
  std::optional<GitPrExistingPullRequest> existing_pr;
  std::optional<std::string> retry_command;
  std::vector<GitPrWorkflowStage> stages;
  bool operator==(const GitPrWorkflowResult&) const = default;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::GitFileDiff);
TOLVEX_DECLARE_RECORD(tolvex::types::GitCommitDiff);
TOLVEX_DECLARE_RECORD(tolvex::types::GitFileStatus);
TOLVEX_DECLARE_RECORD(tolvex::types::GitLogEntry);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHistoryCommit);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHistoryResponse);
TOLVEX_DECLARE_RECORD(tolvex::types::GitCommitFileChange);
TOLVEX_DECLARE_RECORD(tolvex::types::GitCommitDetails);
TOLVEX_DECLARE_RECORD(tolvex::types::GitPushPreviewResponse);
TOLVEX_DECLARE_RECORD(tolvex::types::GitBranchCompareCommitSets);
TOLVEX_DECLARE_RECORD(tolvex::types::GitBranchUpdateResult);
TOLVEX_DECLARE_RECORD(tolvex::types::GitBranchListItem);
TOLVEX_DECLARE_RECORD(tolvex::types::BranchInfo);
TOLVEX_DECLARE_RECORD(tolvex::types::GitPrWorkflowDefaults);
TOLVEX_DECLARE_RECORD(tolvex::types::GitPrWorkflowStage);
TOLVEX_DECLARE_RECORD(tolvex::types::GitPrExistingPullRequest);
TOLVEX_DECLARE_RECORD(tolvex::types::GitPrWorkflowResult);
