#pragma once
// The prompt that asks a background Codex thread for a commit message over the
// staged changes, in English or in Simplified Chinese.

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::codex::commit_message {

// English for "en", "en-*", "en_*" or "english" (trimmed, any ASCII case);
// Simplified Chinese for anything else and when no language is given.
std::string build_commit_message_prompt(std::string_view diff, const std::optional<std::string>& language);

}  // namespace tolvex::codex::commit_message
