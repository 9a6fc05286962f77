#pragma once
// A chat's list row read straight off its lines with the fast line reader,
// without building the chat's document: the same row parse_summary_from_value
// gives for the merged document (chat_parsing.h), at a fraction of the cost.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/gemini_history/records.h"

namespace tolvex::engine::gemini_history {

struct ChatSummaryRead {
  std::optional<GeminiSessionSummary> summary;  // none without a string "sessionId"
  bool context_only = false;                    // every message is the CLI's context
};

// None when the file cannot be read. `size` is the file's size as its scan found it.
std::optional<ChatSummaryRead> read_chat_summary(const std::filesystem::path& path, std::uint64_t size);

}  // namespace tolvex::engine::gemini_history
