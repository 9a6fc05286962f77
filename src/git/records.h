#pragma once
// The answers of the git module that carry more than the plain records: the
// log with its answer-size report, and the working-tree diff row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend_budget/payload_budget.h"
#include "types/git.h"
#include "types/json_codec.h"

namespace tolvex::git {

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

TOLVEX_DECLARE_RECORD(tolvex::git::GitLogResponse);
TOLVEX_DECLARE_RECORD(tolvex::git::WorkingTreeFileDiff);
