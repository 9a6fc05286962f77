#pragma once
// The user's extra `codex` arguments: one line of shell words, application-wide
// and per workspace.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::types {
struct AppSettings;
struct WorkspaceEntry;
}

namespace tolvex::codex::args {

// Splits by POSIX shell word rules (quotes, backslashes, "#" comments); empty
// words are dropped. Blank or absent text gives no words.
Result<std::vector<std::string>> parse_codex_args(const std::optional<std::string>& text);

// One argument quoted so that a shell and parse_codex_args read it back as is.
std::string shell_escape_arg(std::string_view argument);
std::string join_shell_args(const std::vector<std::string>& arguments);

// The text with every "features.unified_exec" item replaced by the override,
// when there is one. Blank text gives nothing; text that does not split is
// returned trimmed and unchanged (the launcher reports the error).
std::optional<std::string> normalize_codex_args_with_runtime_overrides(std::string_view text,
                                                                       std::optional<bool> unified_exec_override);

// The override the application's unified-exec policy asks for.
std::optional<bool> unified_exec_override(const types::AppSettings* settings);

// The workspace's own text, else a worktree's parent's, else the application's,
// each with the policy folded in.
std::optional<std::string> resolve_workspace_codex_args(const types::WorkspaceEntry& entry,
                                                        const types::WorkspaceEntry* parent,
                                                        const types::AppSettings* settings);

}  // namespace tolvex::codex::args
