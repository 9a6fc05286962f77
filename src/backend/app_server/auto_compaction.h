#pragma once
// Automatic compaction of Codex threads near their context limit: the usage
// of the last turn from the token-usage notifications, and the per-thread
// decision with its spacing and in-flight limits.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvex::backend::app_server {

inline constexpr double kMinimumUsagePercent = 70.0;
inline constexpr std::uint64_t kDispatchSpacingMs = 90000;
inline constexpr std::uint64_t kInFlightExpiryMs = 120000;
inline constexpr double kDefaultContextWindow = 200000.0;

struct AutoCompactionThreadState {
  std::uint64_t last_dispatch_ms = 0;
  bool turn_in_progress = false;
  bool compaction_in_flight = false;
};

// Percent of the context window the last turn used, from
// "thread/tokenUsage/updated" or "token_count"; none for other messages and
// for a window of 0 or below.
std::optional<double> extract_compaction_usage_percent(const nlohmann::json& message);
// The first key whose member is a number or a string holding one.
std::optional<double> read_number_field(const nlohmann::json& object, std::initializer_list<std::string_view> keys);
// Not blank and not an id of another engine ("claude:", "gemini-pending-", ...).
bool is_codex_thread_id(std::string_view thread_id);
// Follows the thread's turns, then answers whether to dispatch now (and
// records the dispatch when it does).
bool evaluate_auto_compaction_state(AutoCompactionThreadState& state, std::string_view method,
                                    std::optional<double> usage, bool enabled, std::uint64_t now_ms,
                                    double threshold);

}  // namespace tolvex::backend::app_server
