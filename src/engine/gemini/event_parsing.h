#pragma once
// One JSON line of a `gemini --output-format stream-json` child as engine
// events: at most one event per line (parse_gemini_event), the session id it
// reports, thought and reasoning text, and the tool-call snapshots some lines
// carry (start and completion events without repeats). Pure functions, but
// for the per-turn tool states the snapshot reader updates.
//
//   auto event = parse_gemini_event("ws-1", json_of(R"({"type":"message","role":"assistant","content":"Hi"})"));

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/events.h"

namespace tolvex::engine::gemini_history {
struct GeminiSessionMessage;
}

namespace tolvex::engine::gemini {

std::optional<EngineEvent> parse_gemini_event(const std::string& workspace_id, const nlohmann::json& value);
// TurnCompleted or TurnError.
EngineEvent parse_completion_event(const std::string& workspace_id, const nlohmann::json& value);

// A stream text: the first non-blank of "delta", "text", "message", else the
// text of "content" or of the whole value; blank gives none. Never trimmed:
// streamed chunks keep their spaces.
std::optional<std::string> extract_event_text(const nlohmann::json& value);
// Text of any value, trimmed (or, with trim false, tested for blankness
// only); none past depth 4.
std::optional<std::string> extract_text_from_value(const nlohmann::json& value, int depth = 0, bool trim = true);
std::optional<std::string> first_non_empty_str(std::initializer_list<std::optional<std::string>> candidates);

std::optional<std::string> extract_session_id_from_value(const nlohmann::json& value, int depth = 0);
std::optional<std::string> normalize_session_id_candidate(std::string_view text);

bool is_truthy(const nlohmann::json* value);
bool contains_reasoning_keyword(std::string_view text);
bool should_treat_message_as_reasoning(const nlohmann::json& value, std::string_view role);
std::optional<std::string> extract_thought_entry_text(const nlohmann::json& entry);
std::optional<std::string> extract_reasoning_event_text(const nlohmann::json& value);
std::optional<std::string> extract_latest_thought_text_from_value(const nlohmann::json& value, int depth = 0);

// What a turn has reported of one tool call seen in snapshots.
struct GeminiSnapshotToolState {
  bool started = false;
  std::optional<std::string> last_completion_fingerprint;
};
using ToolStates = std::map<std::string, GeminiSnapshotToolState>;

const nlohmann::json* find_tool_calls_array(const nlohmann::json& value, int depth = 0);
std::vector<EngineEvent> extract_tool_events_from_snapshot(const std::string& workspace_id, const nlohmann::json& value,
                                                           ToolStates& tool_states);
// The reasoning texts after the last user message of a loaded chat, oldest first.
std::vector<std::string> collect_latest_turn_reasoning_texts(
    const std::vector<gemini_history::GeminiSessionMessage>& messages);

}  // namespace tolvex::engine::gemini
