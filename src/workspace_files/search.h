#pragma once
// Text search over the files of a workspace: the ignore-aware walk, include and
// exclude globs, and PCRE2 matching with per-file and overall caps.
//
//   auto found = TRY(search_workspace_text_inner(root, "needle", {.whole_word = true}));

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "ignore_walk/walker.h"
#include "regex/regex.h"
#include "types/json_codec.h"

namespace tolvex::workspace_files {

inline constexpr std::uint64_t kSearchMaxFileBytes = 1048576;
inline constexpr std::size_t kSearchMatchesPerFile = 50;
inline constexpr std::uint64_t kSearchMatchCap = 1000;
// The whole search's time; past it the search ends as at the match cap.
inline constexpr core::NamedTimeout kSearchBudget{"workspace_files.search_budget", std::chrono::seconds(15)};

struct WorkspaceTextSearchMatch {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t end_column = 0;
  std::string preview;
  bool operator==(const WorkspaceTextSearchMatch&) const = default;
};

struct WorkspaceTextSearchFileResult {
  std::string path;
  std::uint64_t match_count = 0;
  std::vector<WorkspaceTextSearchMatch> matches;
  bool operator==(const WorkspaceTextSearchFileResult&) const = default;
};

struct WorkspaceTextSearchResponse {
  std::vector<WorkspaceTextSearchFileResult> files;
  std::uint64_t file_count = 0;
  std::uint64_t match_count = 0;
  bool limit_hit = false;
  bool operator==(const WorkspaceTextSearchResponse&) const = default;
};

struct WorkspaceTextSearchOptions {
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  std::optional<std::string> include_pattern;
  std::optional<std::string> exclude_pattern;
};

std::vector<std::string> split_glob_patterns(std::string_view text);
Result<regex::CompiledRegex> glob_pattern_to_regex(std::string_view glob);
// The regular-expression text of a glob (before compiling); "" when empty.
std::string glob_regex_text(std::string_view glob);
Result<std::vector<regex::CompiledRegex>> compile_glob_patterns(const std::optional<std::string>& text);
bool path_matches_patterns(std::string_view path, const std::vector<regex::CompiledRegex>& patterns);

// The walk's entry filter: no `.git`, dependency or build folders, no `.DS_Store`.
bool text_search_entry_filter(const ignore_walk::WalkEntry& entry);

// The preview of a match at character indices [s, e) of a line of `chars` characters.
std::string search_preview(std::string_view line, std::size_t s, std::size_t e);

Result<WorkspaceTextSearchResponse> search_workspace_text_inner(const std::filesystem::path& root,
                                                                std::string_view query,
                                                                const WorkspaceTextSearchOptions& options,
                                                                core::Deadline deadline = core::Deadline::infinity());

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceTextSearchMatch);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceTextSearchFileResult);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceTextSearchResponse);
