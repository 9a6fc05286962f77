/*
 * Holds plain value records for two larger answers about token use, plus one for the usage of a
 * single Claude reply. LocalUsageSnapshot gathers days, totals and top models;
 * LocalUsageStatistics gathers sessions, daily figures, a weekly comparison and breakdowns by
 * model and engine. The records hold data only: totals are stored beside the lists they go with
 * and nothing here computes one from the other, so the code that fills a record must keep them in
 * step. Plain numbers start at zero and optionals at none. The macro lines at the end declare the
 * records to the JSON codec layer.
 */
#pragma once
// Answers of the local usage commands (written in the answer form only).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

// The defaulted == compares member by member, so a new member joins the comparison by itself. The
// struct is an aggregate: a positional initializer depends on the member order, and a member put
// in the middle shifts the values after it.
struct LocalUsageDay {
  std::string day;  // "%Y-%m-%d"
  std::int64_t input_tokens = 0;
  std::int64_t cached_input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t total_tokens = 0;
  std::int64_t agent_time_ms = 0;
  std::int64_t agent_runs = 0;
  bool operator==(const LocalUsageDay&) const = default;
};

struct LocalUsageTotals {
  std::int64_t last7_days_tokens = 0;
  std::int64_t last30_days_tokens = 0;
  std::int64_t average_daily_tokens = 0;
  // Compared with exact ==, so two totals whose rates were rounded differently are unequal.
  double cache_hit_rate_percent = 0.0;
  // A missing day is none, not an empty string. peak_day_tokens reads 0 in a fresh record, so test
  // this member to tell whether there is a peak.
  std::optional<std::string> peak_day;
  std::int64_t peak_day_tokens = 0;
  bool operator==(const LocalUsageTotals&) const = default;
};

struct LocalUsageModel {
  std::string model;
  std::int64_t tokens = 0;
  double share_percent = 0.0;
  bool operator==(const LocalUsageModel&) const = default;
};

// Lists compare by position, so the same days in another order make two snapshots unequal.
// updated_at counts too: equal figures taken at different times still differ.
struct LocalUsageSnapshot {
  std::int64_t updated_at = 0;
  std::vector<LocalUsageDay> days;
  LocalUsageTotals totals;
  std::vector<LocalUsageModel> top_models;
  bool operator==(const LocalUsageSnapshot&) const = default;
};

// The usage of a Claude session's last reply that carried some (Claude's own
// key names; keys in name order, as they always went out).
struct ClaudeLastUsage {
  std::int64_t cache_creation_input_tokens = 0;
  std::int64_t cache_read_input_tokens = 0;
  std::int64_t input_tokens = 0;
  std::string model;  // "" when the reply named none
  std::int64_t output_tokens = 0;
  bool operator==(const ClaudeLastUsage&) const = default;
};

// Nested in sessions, days and the overall statistics. total_tokens is a stored figure of its own:
// changing one of the other counts leaves it as it was.
struct LocalUsageUsageData {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_write_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t total_tokens = 0;
  bool operator==(const LocalUsageUsageData&) const = default;
};

struct LocalUsageSessionSummary {
  std::string session_id;
  std::vector<std::string> session_id_aliases;  // left out when empty
  std::int64_t timestamp = 0;
  std::optional<std::string> cwd;
  std::string model;
  LocalUsageUsageData usage;
  double cost = 0.0;
  std::optional<std::string> summary;
  std::optional<std::string> source;
  std::optional<std::string> provider;
  std::optional<std::string> provider_profile_id;      // left out when none
  std::optional<std::string> provider_profile_source;  // left out when none
  std::optional<std::string> provider_profile_name;    // left out when none
  std::optional<std::string> provider_availability;    // left out when none
  std::optional<std::string> physical_path;            // left out when none
  // Optional so that a size of 0 bytes stays distinct from no size.
  std::optional<std::uint64_t> file_size_bytes;        // left out when none
  std::int64_t modified_lines = 0;
  // The thread a sub-agent's session (a review) was run for; left out when none.
  std::optional<std::string> parent_session_id;
  bool operator==(const LocalUsageSessionSummary&) const = default;
};

struct LocalUsageDailyUsage {
  std::string date;
  std::int64_t sessions = 0;
  LocalUsageUsageData usage;
  double cost = 0.0;
  std::vector<std::string> models_used;
  bool operator==(const LocalUsageDailyUsage&) const = default;
};

struct LocalUsageWeekData {
  std::int64_t sessions = 0;
  double cost = 0.0;
  std::int64_t tokens = 0;
  bool operator==(const LocalUsageWeekData&) const = default;
};

// Doubles for sessions and tokens too, where LocalUsageWeekData has integers, so a trend such as
// -12.5 keeps its fraction.
struct LocalUsageTrends {
  double sessions = 0.0;
  double cost = 0.0;
  double tokens = 0.0;
  bool operator==(const LocalUsageTrends&) const = default;
};

// Both weeks start at zero, so code that divides by last week's figures must expect a zero there.
struct LocalUsageWeeklyComparison {
  LocalUsageWeekData current_week;
  LocalUsageWeekData last_week;
  LocalUsageTrends trends;
  bool operator==(const LocalUsageWeeklyComparison&) const = default;
};

// Carries its counts flat instead of nesting LocalUsageUsageData, and the member names differ in
// part, so figures have to be copied across one by one.
struct LocalUsageModelUsage {
  std::string model;
  double total_cost = 0.0;
  std::int64_t total_tokens = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_creation_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t session_count = 0;
  bool operator==(const LocalUsageModelUsage&) const = default;
};

struct LocalUsageEngineUsage {
  std::string engine;
  std::int64_t count = 0;
  bool operator==(const LocalUsageEngineUsage&) const = default;
};

struct LocalUsageDailyCodeChange {
  std::string date;
  std::int64_t modified_lines = 0;
  bool operator==(const LocalUsageDailyCodeChange&) const = default;
};

struct LocalUsageStatistics {
  std::string project_path;
  std::string project_name;
  std::int64_t total_sessions = 0;
  LocalUsageUsageData total_usage;
  double estimated_cost = 0.0;
  std::vector<LocalUsageSessionSummary> sessions;
  std::vector<LocalUsageDailyUsage> daily_usage;
  LocalUsageWeeklyComparison weekly_comparison;
  std::vector<LocalUsageModelUsage> by_model;
  // Separate from engine_usage: adding an entry to that list does not change this number.
  std::int64_t total_engine_usage_count = 0;
  std::vector<LocalUsageEngineUsage> engine_usage;
  std::int64_t ai_code_modified_lines = 0;
  std::vector<LocalUsageDailyCodeChange> daily_code_changes;
  std::int64_t last_updated = 0;
  bool operator==(const LocalUsageStatistics&) const = default;
};

}  // namespace tolvex::types

// These lines stand outside the namespace and so spell the types in full. The pattern to follow
// for a record is in open_app.h and open_app.cpp: the macro line in the header, the RecordTraits
// schema() definition in the source.
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageDay);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageTotals);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageModel);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageUsageData);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageSessionSummary);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageDailyUsage);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageWeekData);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageTrends);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageWeeklyComparison);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageModelUsage);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageEngineUsage);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageDailyCodeChange);
TOLVEX_DECLARE_RECORD(tolvex::types::LocalUsageStatistics);
TOLVEX_DECLARE_RECORD(tolvex::types::ClaudeLastUsage);
