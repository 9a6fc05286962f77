#pragma once
// Plan-mode enforcement without state: classifiers of app-server messages,
// items and texts, and the builders of the messages the client makes up
// itself ("collaboration/modeBlocked" and the two synthetic
// "item/tool/requestUserInput" questions).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvex::backend::app_server {

// The turn in progress of one thread, as the plan-mode hooks follow it.
struct PlanTurnState {
  std::string buffered_text;  // streamed text of the turn, its last 4000 characters
  std::optional<std::string> turn_id;
  std::uint64_t last_plan_step_count = 0;
  bool user_input_requested = false;
  bool synthetic_block_emitted = false;
  bool plan_updated = false;
  bool has_tool_activity = false;
  bool has_failed_tool_activity = false;

  // Appends a delta and keeps the text bounded: past 8000 bytes only the last
  // 4000 characters stay.
  void append_text(std::string_view delta);
};

extern const std::string_view kBlockerPromptReason;
extern const std::string_view kInputNeededReason;
extern const std::string_view kNotRepositoryReason;
extern const std::string_view kMissingPathReason;
extern const std::string_view kCheckFailedReason;

// params.turnId or params.turn_id as a string, else params.turn.id.
std::optional<std::string> extract_plan_turn_id(const nlohmann::json& message);
// The trimmed, non-empty text of an agent-message or reasoning delta.
std::optional<std::string> extract_stream_delta_text(const nlohmann::json& message);
bool is_tool_or_command_item(const nlohmann::json& item);
bool item_suggests_failure(const nlohmann::json& item);
// Scalars as text; arrays and objects (values by key order) one non-blank
// piece per line.
std::string flatten_text_like_value(const nlohmann::json& value);

std::optional<std::string_view> detect_plan_blocker_reason(const nlohmann::json& message);
std::optional<std::string_view> detect_plan_blocker_reason_from_semantic_text(std::string_view text);
bool looks_like_plan_blocker_prompt(std::string_view text);
bool is_repo_path_blocker_reason(std::string_view reason);
bool looks_like_executable_plan_text(std::string_view text);

// The method to report as blocked when the message announces a change of the
// repository: an approval request itself, a patch, or a changing git command.
std::optional<std::string> detect_repo_mutating_blocked_method(const nlohmann::json& message);
std::vector<std::string> normalize_command_tokens_from_item(const nlohmann::json& item);
bool is_repo_mutating_command_tokens(const std::vector<std::string>& tokens);

nlohmann::json build_mode_blocked_event(const std::string& thread_id, const std::string& blocked_method,
                                        const std::string& effective_mode, const std::string& reason_code,
                                        const std::string& reason, const std::string& suggestion,
                                        const std::optional<nlohmann::json>& request_id);
nlohmann::json build_plan_apply_user_input_event(const std::string& thread_id,
                                                 const std::optional<std::string>& turn_id,
                                                 const std::string& request_id);
nlohmann::json build_plan_blocker_user_input_event(const std::string& thread_id,
                                                   const std::optional<std::string>& turn_id,
                                                   const std::string& request_id, std::string_view reason);

}  // namespace tolvex::backend::app_server
