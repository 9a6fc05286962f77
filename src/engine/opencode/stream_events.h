#pragma once
// What one stdout line of `opencode run --format json` stands for: the
// engine event, the OpenCode session id it names, and the output of a running
// shell or edit tool; plus the two text rules of the turn runner. Pure
// functions; a line they cannot use gives nothing, never an error.
//
//   if (auto event = parse_opencode_event("ws-1", line)) publish(*event);
//
// Several spellings of the same fact are accepted (snake_case and camelCase,
// on the event, its "part" or the part's "state"), so that other releases of
// the program keep working.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/events.h"

namespace tolvex::engine::opencode {

struct ToolOutputSnapshot {
  std::string tool_id;
  std::string tool_name;  // trimmed, case kept
  std::string text;
  bool operator==(const ToolOutputSnapshot&) const = default;
};

std::optional<EngineEvent> parse_opencode_event(const std::string& workspace_id, const nlohmann::json& event);

// The first "session_id"/"sessionId"/"sessionID" string that is neither
// blank nor "pending", searched depth first (members in key order).
std::optional<std::string> find_session_id(const nlohmann::json& value);

std::optional<ToolOutputSnapshot> extract_in_progress_tool_output_snapshot(const nlohmann::json& event);

// A string, the lines of an array, or the stdout/stderr/... members of an
// object, trimmed; none when there is no text.
std::optional<std::string> extract_tool_output_text(const nlohmann::json& value);

bool is_terminal_tool_status(std::string_view lowered_status);

// Joins a tool's growing output with what was shown, without repeating the
// overlap.
std::string merge_text_chunks(std::string_view existing, std::string_view incoming);

// A first answer block of 180 characters or more, cut after sentence ends
// (at least 64 characters a piece) or at 140 characters.
std::vector<std::string> split_text_for_progressive_stream(std::string_view text);

}  // namespace tolvex::engine::opencode
