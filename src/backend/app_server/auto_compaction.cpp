/*
 * Turns token-usage notifications into a percentage of the context window and decides per thread
 * when to start a compaction. extract_compaction_usage_percent reads either of two message shapes,
 * and its result goes into evaluate_auto_compaction_state as the usage. That function changes the
 * state it is given and takes no lock, so calls for one thread's state must not overlap.
 */
#include "backend/app_server/auto_compaction.h"

#include <charconv>
#include <cmath>
#include <string>

#include "backend/app_server/ids.h"
#include "core/unicode.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

namespace {

std::optional<double> usable_number(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return std::nullopt;
  auto text = unicode::trim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // std::from_chars accepts no leading plus sign, so " +42 " is trimmed and stripped before it
  // parses as 42.
  if (text.front() == '+') text.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed: "12k" gives no number rather than 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<double> percent(double input, double cached, std::optional<double> window) {
  double w = window.value_or(kDefaultContextWindow);
  // Written as a negated comparison so that NaN is refused along with 0 and negatives. Without a
  // window the default applies: 150000 input and 10000 cached tokens of 200000 give 80.
  if (!(w > 0)) return std::nullopt;
  return (input + cached) / w * 100.0;
}

}  // namespace

std::optional<double> read_number_field(const json& object, std::initializer_list<std::string_view> keys) {
  // An unusable value does not end the search: with "n/a" under the first key and 5 under the
  // second, the result is 5.
  for (auto key : keys)
    if (auto v = usable_number(member(object, key))) return v;
  return std::nullopt;
}

std::optional<double> extract_compaction_usage_percent(const json& message) {
  const json* method = member(message, "method");
  if (!method || !method->is_string()) return std::nullopt;
  const auto& name = method->get_ref<const std::string&>();
  bool updated = name == "thread/tokenUsage/updated";
  if (!updated && name != "token_count") return std::nullopt;
  const json* params = member(message, "params");
  if (!params) return std::nullopt;
  if (updated) {
    const json* usage = member(*params, "tokenUsage");
    if (!usage) usage = member(*params, "token_usage");
    if (!usage) return std::nullopt;
    const json* last = member(*usage, "last");
    if (!last || !last->is_object()) return std::nullopt;
    // A missing count is taken as 0, so an empty "last" object gives 0 percent, not an empty
    // result.
    double input = read_number_field(*last, {"inputTokens", "input_tokens"}).value_or(0);
    double cached = read_number_field(*last, {"cachedInputTokens", "cached_input_tokens", "cacheReadInputTokens",
                                              "cache_read_input_tokens"})
                        .value_or(0);
    return percent(input, cached,
                   read_number_field(*usage, {"modelContextWindow", "model_context_window", "context_window"}));
  }
  const json* info = member(*params, "info");
  if (!info) return std::nullopt;
  const json* last = member(*info, "last_token_usage");
  if (!last) last = member(*info, "lastTokenUsage");
  if (!last || !last->is_object()) return std::nullopt;
  double input = read_number_field(*last, {"input_tokens", "inputTokens"}).value_or(0);
  double cached = read_number_field(*last, {"cached_input_tokens", "cache_read_input_tokens", "cachedInputTokens",
                                            "cacheReadInputTokens"})
                      .value_or(0);
  // In this shape the window may sit beside the counts or one level up in "info"; the one beside
  // the counts wins.
  auto window = read_number_field(*last, {"model_context_window", "modelContextWindow", "context_window"});
  if (!window) window = read_number_field(*info, {"model_context_window", "modelContextWindow"});
  return percent(input, cached, window);
}

bool is_codex_thread_id(std::string_view thread_id) {
  auto id = unicode::trim(thread_id);
  if (id.empty()) return false;
  // Works by exclusion: an id with a prefix not listed here counts as a Codex thread.
  for (std::string_view prefix :
       {"claude:", "claude-pending-", "opencode:", "opencode-pending-", "gemini:", "gemini-pending-"})
    if (id.starts_with(prefix)) return false;
  return true;
}

bool evaluate_auto_compaction_state(AutoCompactionThreadState& state, std::string_view method,
                                    std::optional<double> usage, bool enabled, std::uint64_t now_ms,
                                    double threshold) {
  // Turn and compaction events are followed before any early return, so the state stays right
  // while the feature is disabled or the message carries no usage.
  if (method == "turn/started") {
    state.turn_in_progress = true;
  } else if (method == "turn/completed" || method == "turn/error") {
    state.turn_in_progress = false;
  } else if (method == "thread/compacted") {
    state.turn_in_progress = false;
    state.compaction_in_flight = false;
  } else if (method == "thread/compactionFailed") {
    state.compaction_in_flight = false;
  }
  // Usage must be above 70 whatever the threshold, and at or above the threshold: with a threshold
  // of 60, a usage of 65 is refused. NaN fails both tests.
  if (!enabled || !usage || !(*usage > kMinimumUsagePercent) || !(*usage >= threshold)) return false;
  // A clock that stepped back counts as no time elapsed; the unsigned subtraction would otherwise
  // wrap to a huge value.
  std::uint64_t elapsed = now_ms > state.last_dispatch_ms ? now_ms - state.last_dispatch_ms : 0;
  if (state.compaction_in_flight) {
    // A compaction with no outcome reported stops blocking after more than 120000 ms; the flag is
    // then cleared even if a running turn still prevents a new dispatch.
    if (elapsed <= kInFlightExpiryMs) return false;
    state.compaction_in_flight = false;
  }
  if (state.turn_in_progress) return false;
  // Matters when a compaction ends quickly: dispatched at 1000000 and compacted at 1010000, the
  // thread is not eligible again before 1090000.
  if (elapsed < kDispatchSpacingMs) return false;
  state.compaction_in_flight = true;
  state.last_dispatch_ms = now_ms;
  return true;
}

}  // namespace tolvex::backend::app_server
