#pragma once
// What a background thread proposes for a new run: the JSON object in the
// model's free text, and its worktree name made safe ("prefix/slug").

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::codex::run_metadata {

inline constexpr std::string_view kDefaultWorktreeName = "feat/task";

// The text from its first "{" through its last "}" parsed as JSON; nothing
// when there is no such span or it does not parse.
std::optional<nlohmann::json> extract_json_value(std::string_view text);

// A branch-style name: lower-case ASCII slugs joined by "/", under one of the
// known prefixes ("feat" when none applies); never empty.
std::string sanitize_run_worktree_name(std::string_view proposed);

}  // namespace tolvex::codex::run_metadata
