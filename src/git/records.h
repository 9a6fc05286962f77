#pragma once
// The answers of the git module that carry more than the plain records: the
// working-tree status, the branch listing, the log with its answer-size
// report, and the working-tree diff row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend_budget/payload_budget.h"
#include "types/git.h"
#include "types/json_codec.h"

namespace tolvex::git {

// Branch, the three file lists and the line totals. Keys in byte order, the
// order this answer has always had; `linkedRuleFiles` only when the working
// tree has ignore or attribute files that are links: the status takes their
// rules, where git skips an in-tree link (with a warning), so git may list
// files this status does not.
struct GitStatusSnapshot {
  std::string branch_name;
  std::vector<types::GitFileStatus> files;
  bool is_git_repository = false;
  std::optional<std::vector<std::string>> linked_rule_files;
  std::vector<types::GitFileStatus> staged_files;
  std::int64_t total_additions = 0;
  std::int64_t total_deletions = 0;
  std::vector<types::GitFileStatus> unstaged_files;
  bool operator==(const GitStatusSnapshot&) const = default;
};

// Why a listing is the neutral one: a folder without a git marker.
struct GitBranchListDiagnostic {
  std::string kind;
  std::string path_kind;
  std::string reason;
  std::string workspace_id;
  bool operator==(const GitBranchListDiagnostic&) const = default;
};

// Local and remote-tracking branches; keys in byte order, as ever.
struct GitBranchListResponse {
  std::vector<types::BranchInfo> branches;
  std::optional<std::string> current_branch;              // null when HEAD is no branch
  std::optional<GitBranchListDiagnostic> diagnostic;      // left out in a repository
  std::vector<types::GitBranchListItem> local_branches;
  std::vector<types::GitBranchListItem> remote_branches;
  std::string repository_state;                           // "git_repository", "not_git_repository"
  bool operator==(const GitBranchListResponse&) const = default;
};

struct GitLogResponse {
  std::uint64_t total = 0;
  std::vector<types::GitLogEntry> entries;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::vector<types::GitLogEntry> ahead_entries;
  std::vector<types::GitLogEntry> behind_entries;
  std::optional<std::string> upstream;
  std::optional<backend_budget::PayloadBudgetMetadata> payload_budget;  // left out when none
  bool operator==(const GitLogResponse&) const = default;
};

// One row of the working-tree diffs: the plain diff record, and
// `imageDataOmitted` true (the key written only then) when the image's data
// was left out because its Base64 would pass the answer's budget.
struct WorkingTreeFileDiff {
  types::GitFileDiff diff;
  std::optional<bool> image_data_omitted;
  bool operator==(const WorkingTreeFileDiff&) const = default;
};

}  // namespace tolvex::git

TOLVEX_DECLARE_RECORD(tolvex::git::GitStatusSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::git::GitBranchListDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::git::GitBranchListResponse);
TOLVEX_DECLARE_RECORD(tolvex::git::GitLogResponse);
TOLVEX_DECLARE_RECORD(tolvex::git::WorkingTreeFileDiff);
