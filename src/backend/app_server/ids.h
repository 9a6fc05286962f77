#pragma once
// Small functions of the app-server client: ids picked out of messages, the
// stderr filter, wall-clock milliseconds and the time-out settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_util.h"

namespace tolvex::backend::app_server {

// The member `key` of an object; null for a missing key or a non-object.
using json_util::member;

// The message's "method" when it is a string; else null.
const std::string* method_of(const nlohmann::json& message);

// Wall-clock ms since the epoch; 0 when the clock reads earlier.
std::uint64_t now_millis();

// params.turnId, params.turn_id or params.turn.id, as a string untrimmed.
std::optional<std::string> extract_turn_id(const nlohmann::json& message);
// params.threadId, params.thread_id, params.turn.threadId, params.turn.thread_id,
// else params.thread.id.
std::optional<std::string> extract_thread_id(const nlohmann::json& message);
// threadId or thread_id of a request's params, trimmed; blank gives none.
std::optional<std::string> extract_request_thread_id(const nlohmann::json& params);
// "id" as a non-negative integer, or a string of decimal digits (one leading
// "+" allowed) that fits in 64 bits.
std::optional<std::uint64_t> parse_app_server_message_id(const nlohmann::json& message);

// Blank lines, and the noise of a closed MCP transport that needs a login.
bool should_skip_codex_stderr_line(std::string_view line);

// A millisecond setting: unset or unreadable gives the default, a number is
// clamped into [low, high].
std::uint64_t parse_timeout_setting(std::optional<std::string_view> value, std::uint64_t fallback, std::uint64_t low,
                                    std::uint64_t high);

inline constexpr std::string_view kInitialTurnStartTimeoutVariable = "RAVIK_INITIAL_TURN_START_TIMEOUT_MS";
inline constexpr std::string_view kResumeTimeoutVariable = "RAVIK_RESUME_AFTER_USER_INPUT_TIMEOUT_MS";

// 120000 ms unless the variable says otherwise, within 30000..240000.
std::uint64_t resolve_initial_turn_start_timeout_ms();
// 360000 ms unless the variable says otherwise, within 10000..600000.
std::uint64_t resolve_resume_after_user_input_timeout_ms();

}  // namespace tolvex::backend::app_server
