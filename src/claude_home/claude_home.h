#pragma once
// The Claude home: where Claude Code keeps its configuration and transcripts,
// one per Claude account of the user, published to claude processes through
// CLAUDE_HOME and CLAUDE_CONFIG_DIR.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::claude_home {

// The part of the Claude engine's configuration this module reads.
struct ClaudeHomeOverride {
  std::optional<std::string> home_dir;
};

// Start-up: selects the active account's home unless CLAUDE_HOME is given.
void init_vantiro_claude_home();

std::filesystem::path account_home_dir(const std::filesystem::path& base, const std::optional<std::string>& account_id);
std::optional<std::string> sanitize_account_id(std::string_view text);
// Moves the single-account contents of the base folder into an account home.
// Stops at the first failed rename and answers its error.
Status migrate_legacy_home(const std::filesystem::path& from, const std::filesystem::path& to);
std::optional<std::filesystem::path> normalize_home_path(std::string_view text);
std::optional<std::filesystem::path> resolve_effective_claude_home(const std::optional<ClaudeHomeOverride>& config = {});
std::optional<std::filesystem::path> commands_dir_from_home(const std::filesystem::path& home);

// Command. `account_id` absent means the default account; an id that breaks
// the account-id rule is refused. Answers whether the environment changed.
Result<bool> set_active_vantiro_account(const std::optional<std::string>& account_id);

}  // namespace tolvex::claude_home
