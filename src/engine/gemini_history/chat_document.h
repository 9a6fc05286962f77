#pragma once
// One chat file as one JSON document: a .json chat as it is; a .jsonl chat
// merged (chat_merge.h) into the same shape, the header's members with the
// "$set" updates applied and "messages" the merged messages.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::engine::gemini_history {

// None when the file cannot be read or is not JSON.
std::optional<nlohmann::json> read_chat_document(const std::filesystem::path& path);
// The same from a .jsonl chat's text.
nlohmann::json merge_chat_lines(std::string_view text);
// The chat's trimmed "sessionId" as a cheap read finds it: a .jsonl chat's
// first line, a .json chat whole. None when it has none.
std::optional<std::string> read_chat_session_id(const std::filesystem::path& path);

}  // namespace tolvex::engine::gemini_history
