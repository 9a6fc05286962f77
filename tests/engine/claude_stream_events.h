/*
 * Splits the recording into parsed JSON lines, then maps those lines to engine events in the same
 * order. The two steps are separate functions, so a caller can load once and convert the same
 * lines repeatedly. Conversion picks a branch by a line's top-level type and, where needed, by a
 * nested type, and keeps nothing from one line to the next.
 */
#pragma once
// A recorded `claude -p --output-format stream-json --include-partial-messages`
// turn (a shell command asking approval, then a streamed answer) and the
// engine events a Claude session makes of its lines. Used by the conversion
// tests and the conversion benchmark.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "engine/events.h"
#include "types/json_io.h"

namespace tolvex::testing {

inline std::filesystem::path claude_turn_stream_path() {
  return std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests" / "engine" / "data" / "claude_turn_stream.jsonl";
}

// An unreadable file gives an empty vector and no error, so a caller that needs the recording must
// check for that.
inline std::vector<nlohmann::json> claude_turn_stream_lines() {
  std::vector<nlohmann::json> lines;
  auto text = core::read_file_bytes(claude_turn_stream_path());
  if (!text) return lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    if (!line.empty()) {
      // A line that does not parse is dropped, so the result can be shorter than the file.
      if (auto value = types::parse_json_text(line)) lines.push_back(std::move(*value));
    }
    // The last line may lack a newline: npos + 1 would wrap to 0 and the same line would be read
    // forever, so that case empties the rest.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

// One event per line the session understands; the rest pass on as Raw.
inline std::vector<engine::EngineEvent> claude_turn_events(const std::vector<nlohmann::json>& lines,
                                                          const std::string& workspace) {
  namespace ev = engine::events;
  using nlohmann::json;
  std::vector<engine::EngineEvent> out;
  for (const json& line : lines) {
    const std::string type = line.value("type", "");
    if (type == "system" && line.value("subtype", "") == "init") {
      out.push_back(ev::SessionStarted{workspace, line.value("session_id", ""), "turn-1", engine::EngineType::Claude});
    } else if (type == "stream_event") {
      // A stream event of a kind not matched below adds nothing; it does not become Raw.
      const json& e = line["event"];
      const std::string kind = e.value("type", "");
      if (kind == "content_block_delta" && e["delta"].value("type", "") == "text_delta") {
        out.push_back(ev::TextDelta{workspace, e["delta"].value("text", "")});
      } else if (kind == "content_block_delta" && e["delta"].value("type", "") == "thinking_delta") {
        out.push_back(ev::ReasoningDelta{workspace, e["delta"].value("thinking", "")});
      } else if (kind == "content_block_start" && e["content_block"].value("type", "") == "tool_use") {
        const json& block = e["content_block"];
        out.push_back(ev::ToolStarted{workspace, block.value("id", ""), block.value("name", ""), block["input"]});
      }
    } else if (type == "assistant") {
      for (const json& block : line["message"]["content"]) {
        // Text blocks are passed over here, as their text already came in pieces through the text
        // deltas.
        if (block.value("type", "") != "tool_use") continue;
        out.push_back(ev::ToolInputUpdated{workspace, block.value("id", ""), block.value("name", ""), block["input"]});
      }
    } else if (type == "control_request") {
      const json& request = line["request"];
      out.push_back(ev::ApprovalRequest{workspace, request.value("tool_name", ""), request.value("description", ""),
                                        line["request_id"], request["input"]});
    } else if (type == "user") {
      for (const json& block : line["message"]["content"]) {
        if (block.value("type", "") != "tool_result") continue;
        std::optional<std::string> error;
        if (block.value("is_error", false)) error = types::write_json(block["content"], types::JsonForm::Answer);
        // A tool_result block names its call only by id, so the tool name is fixed to the one this
        // recording uses.
        out.push_back(ev::ToolCompleted{workspace, block.value("tool_use_id", ""), "Bash",
                                        json{{"_output", block["content"]}}, error});
      }
    } else if (type == "result") {
      const json& usage = line["usage"];
      ev::UsageUpdate update{.workspace_id = workspace};
      update.input_tokens = usage.value("input_tokens", 0);
      update.output_tokens = usage.value("output_tokens", 0);
      update.cached_input_tokens = usage.value("cache_read_input_tokens", 0);
      update.context_usage_source = "top_level_usage";
      update.context_usage_freshness = "live";
      out.push_back(update);
      // A result line gives two events, with the usage ahead of the completion that ends the turn.
      out.push_back(ev::TurnCompleted{workspace, line["result"]});
    } else {
      out.push_back(ev::Raw{workspace, line, engine::EngineType::Claude});
    }
  }
  return out;
}

}  // namespace tolvex::testing
