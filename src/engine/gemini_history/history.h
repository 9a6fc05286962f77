#pragma once
// The Gemini history of a workspace: list its sessions, open one, delete one.
// Every call walks the Gemini home again; what it reads of each chat file is
// kept while the file is unchanged (its summary, its session id), so a list
// reads only new or changed chats and a load by id parses only the match.
//
//   auto rows = list_gemini_sessions("/work/app", std::nullopt, config.home_dir);

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/gemini_history/records.h"

namespace tolvex::engine::gemini_history {

inline constexpr std::uint32_t kDefaultListLimit = 200;

// Newest first, at most `limit` (kDefaultListLimit when none); chats that hold
// only the CLI's context are left out.
Result<std::vector<GeminiSessionSummary>> list_gemini_sessions(std::string_view workspace_path,
                                                               std::optional<std::uint32_t> limit,
                                                               const std::optional<std::string>& custom_home);
// The first chat in path order whose "sessionId" is the id.
Result<GeminiSessionLoadResult> load_gemini_session(std::string_view workspace_path, std::string_view session_id,
                                                    const std::optional<std::string>& custom_home);
// The chat file load_gemini_session reads, for a caller that reads it again.
Result<std::filesystem::path> find_gemini_session_file(std::string_view workspace_path, std::string_view session_id,
                                                       const std::optional<std::string>& custom_home);
// Whether a chat of the workspace holds the session: false when Gemini never
// recorded it (a turn that failed before its chat was written), an error when
// the id is not one or the chats could not be looked through in time.
Result<bool> gemini_session_recorded(std::string_view workspace_path, std::string_view session_id,
                                     const std::optional<std::string>& custom_home);
// That one chat read again, while it is still the session's; none when it is
// gone or holds another session now. Touches no other file.
std::optional<GeminiSessionLoadResult> load_gemini_chat_file(const std::filesystem::path& path,
                                                             const std::string& session_id);
// Removes that one chat file; answers its path.
Result<std::filesystem::path> delete_gemini_session(std::string_view workspace_path, std::string_view session_id,
                                                    const std::optional<std::string>& custom_home);

}  // namespace tolvex::engine::gemini_history
