#pragma once
// Gemini chats as session summaries.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "local_usage/codex_sessions.h"
#include "types/local_usage.h"

namespace tolvex::local_usage::gemini_sessions {

// Newest first.
Result<std::vector<types::LocalUsageSessionSummary>> scan_gemini_session_summaries(
    const std::optional<std::string>& workspace_path);
Result<std::vector<types::LocalUsageSessionSummary>> scan_gemini_session_summaries_from_base(
    const std::optional<std::string>& workspace_path, const std::filesystem::path& base);

// The cached summary of each chat, in file order.
Result<SummaryRefs> gemini_session_summary_refs(const std::optional<std::string>& workspace_path);

// One chat file (.json or .jsonl); none when it is unreadable or names no
// session. Timestamp 0 when the chat records none.
std::optional<types::LocalUsageSessionSummary> parse_gemini_chat_file(const std::filesystem::path& path,
                                                                      session_logs::LineReader reader = session_logs::LineReader::Fast);

}  // namespace tolvex::local_usage::gemini_sessions
