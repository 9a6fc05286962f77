#pragma once
// Records of a Codex session's watches and ends, and the notifications the
// client builds itself for the front end ("runtime/ended", "turn/stalled",
// late "turn/started" and "turn/error"). Multi-word parameters of those
// notifications appear twice, camelCase and snake_case, with one value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvex::backend::app_server {

// A request whose wait ran out; kept for 10 minutes so a late answer is known.
struct TimedOutRequest {
  std::string method;
  std::optional<std::string> thread_id;
  std::uint64_t timed_out_at_ms = 0;
};

// How the child of a session ended.
struct RuntimeEndReason {
  std::string message;
  std::optional<std::int32_t> exit_code;
  std::string reason_code;
  std::optional<std::string> exit_signal;
};

// What an end interrupted.
struct RuntimeEndContext {
  std::vector<std::string> affected_thread_ids;
  std::vector<std::string> affected_turn_ids;
  std::vector<std::pair<std::string, std::string>> active_turns;
  bool had_active_lease = false;
};

enum class ResumeTriggerKind { UserInput, QueueFusion };

struct ResumePendingTrigger {
  ResumeTriggerKind kind = ResumeTriggerKind::UserInput;
  std::optional<std::string> resume_turn_id;  // QueueFusion: the turn switched away from

  std::string_view source() const;
  std::string_view stage() const;
  std::string_view reason_code() const;
  std::string_view message_opening() const;
};

struct ResumePendingTurnState {
  std::string watch_token;
  std::optional<std::string> turn_id;
  ResumePendingTrigger trigger;
  std::uint64_t armed_at_ms = 0;
  std::uint64_t timeout_ms = 0;
};

// When a turn of a thread got its first events of each kind.
struct TimingMark {
  std::uint64_t at_ms = 0;
  std::optional<std::string> method;
};

struct CodexTurnTimingState {
  std::uint64_t turn_start_request_started_at_ms = 0;
  std::optional<std::uint64_t> turn_start_response_received_at_ms;
  std::optional<TimingMark> first_runtime_event, first_stream_event, first_reasoning_event,
      first_assistant_item_event, first_agent_message_event, first_tool_event, first_text_delta;
  std::vector<std::string> methods_before_first_text_delta;  // at most 12
  std::uint32_t event_count_before_first_text_delta = 0;
  std::uint32_t reasoning_event_count_before_first_text_delta = 0;
  std::uint32_t tool_event_count_before_first_text_delta = 0;
};

// The timing object of a state as compact JSON text (keys in byte order, as
// every object is written). It is rendered once per change of the state; each
// message then adds only its own two values, its stdout time and that time
// less the answer time, so a streaming turn costs a copy per message.
class TurnTimingText {
 public:
  explicit TurnTimingText(const CodexTurnTimingState& state);
  std::string for_message(std::uint64_t stdout_received_at_ms) const;

 private:
  std::string text_;           // the object without the two values of a message
  std::size_t stdout_at_ = 0;  // where the stdout time goes; the other goes before the final '}'
  std::optional<std::uint64_t> response_ms_;
};

// "pid:<pid>:startedAt:<ms>", or "pid:unknown:startedAt:<ms>".
std::string runtime_generation(std::optional<std::uint32_t> process_id, std::uint64_t started_at_ms);


// The error text of a response: "error" (its "message" or itself as text),
// else the "error" inside "result".
std::optional<std::string> response_error_message(const nlohmann::json& message);

// The active-turn record of a session: "turn/started" sets the thread's turn,
// "turn/completed" and "turn/error" remove it.
void apply_runtime_event_activity(std::map<std::string, std::string>& active_turns, const nlohmann::json& message);

RuntimeEndContext collect_runtime_end_context(const std::map<std::string, std::string>& active_turns,
                                              const std::map<std::uint64_t, TimedOutRequest>& timed_out,
                                              const std::vector<std::string>& background_thread_ids);

nlohmann::json build_runtime_ended_event(std::string_view workspace_id, std::string_view reason_code,
                                         std::string_view message, std::optional<std::int32_t> exit_code,
                                         const std::optional<std::string>& exit_signal,
                                         std::optional<std::string_view> shutdown_source_label,
                                         std::string_view runtime_generation,
                                         std::optional<std::uint32_t> process_id, std::uint64_t started_at_ms,
                                         const RuntimeEndContext& context, std::uint32_t pending_request_count);

nlohmann::json build_turn_stalled_event(std::string_view thread_id, const std::optional<std::string>& turn_id,
                                        std::string_view reason_code, std::string_view stage,
                                        std::string_view source, std::string_view message,
                                        std::uint64_t armed_at_ms, std::uint64_t timeout_ms,
                                        std::optional<std::string> runtime_generation,
                                        std::optional<std::uint32_t> process_id,
                                        std::optional<std::uint64_t> runtime_started_at_ms);

std::optional<nlohmann::json> build_late_turn_started_event(const nlohmann::json& response);
std::optional<nlohmann::json> build_late_turn_error_event(const nlohmann::json& response,
                                                          const TimedOutRequest& request);

}  // namespace tolvex::backend::app_server
