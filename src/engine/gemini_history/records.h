/*
 * Plain value types for the history's answers, filled by the chat readers and turned into JSON
 * through the schemas defined in records.cpp. An empty optional means the value is not known,
 * which is kept apart from an empty string or a zero.
 */
#pragma once
// What the Gemini history answers: one row of a session list, and one chat
// opened as display messages with its token usage.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::engine::gemini_history {

// The list sorts on updated_at, larger first, so a row left at the default 0 falls behind those
// with a positive time.
struct GeminiSessionSummary {
  std::string session_id;
  std::string first_message;
  std::int64_t updated_at = 0;
  std::int64_t created_at = 0;
  std::uint64_t message_count = 0;
  std::optional<std::uint64_t> file_size_bytes;
  std::optional<std::string> engine;
  std::optional<std::string> canonical_session_id;
  std::optional<std::string> attribution_status;
  bool operator==(const GeminiSessionSummary&) const = default;
};

// One type serves for text and for tool entries, with kind telling them apart; the optionals hold
// what only some messages have.
struct GeminiSessionMessage {
  std::string id;
  std::string role;
  std::string text;
  std::optional<std::vector<std::string>> images;
  std::optional<std::string> timestamp;
  std::string kind;
  std::optional<std::string> tool_type;
  std::optional<std::string> title;
  // Kept as raw JSON, so a tool's input and output need no fixed shape.
  std::optional<nlohmann::json> tool_input;
  std::optional<nlohmann::json> tool_output;
  bool operator==(const GeminiSessionMessage&) const = default;
};

// The counts are always written, null when absent.
struct GeminiSessionUsage {
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> cache_creation_input_tokens;
  std::optional<std::int64_t> cache_read_input_tokens;
  bool operator==(const GeminiSessionUsage&) const = default;
};

// An empty usage differs from a usage whose counts are all empty, both in comparison and in the
// JSON.
struct GeminiSessionLoadResult {
  std::vector<GeminiSessionMessage> messages;
  std::optional<GeminiSessionUsage> usage;
  bool operator==(const GeminiSessionLoadResult&) const = default;
};

}  // namespace tolvex::engine::gemini_history

// These stand at global scope with full names, after the namespace is closed. Each record declared
// here needs its schema() in records.cpp.
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::GeminiSessionSummary);
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::GeminiSessionMessage);
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::GeminiSessionUsage);
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::GeminiSessionLoadResult);
