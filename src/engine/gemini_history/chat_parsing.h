#pragma once
// A saved Gemini chat (one JSON document, chat_document.h) as a row of the
// session list and as display messages with token usage. Pure functions of
// the document, but for the file's size and the presence of local images.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/gemini_history/records.h"

namespace tolvex::engine::gemini_history {

// Text of any value: strings trimmed, arrays joined by "\n", objects by their
// text keys; none past depth 6.
std::optional<std::string> extract_text_from_value_inner(const nlohmann::json& value, int depth);
std::optional<std::string> extract_message_text(const nlohmann::json& message);

// None when the chat has no string "sessionId".
std::optional<GeminiSessionSummary> parse_summary_from_value(const std::filesystem::path& path,
                                                             const nlohmann::json& value);
GeminiSessionLoadResult parse_messages_from_value(const nlohmann::json& value);

// A user message that holds the CLI's own context.
bool is_session_context_message(const nlohmann::json& message);
// Messages, all of them the CLI's own context: no session of the user's.
bool is_context_only_chat(const nlohmann::json& document);

}  // namespace tolvex::engine::gemini_history
