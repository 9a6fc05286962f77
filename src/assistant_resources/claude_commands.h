#pragma once
// Custom slash commands: Markdown files below the command folders the agents
// read (the application's per-workspace folder, `.claude`, `.codex` and
// `.agents` of the workspace, and the same three homes), named after their
// header or their path ("sub/x.md" is "sub:x"), merged by source priority.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant_resources/prompt_commands.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::assistant_resources {

struct ClaudeCommandEntry {
  std::string name;
  std::string path;
  std::string source;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
};

struct CommandMeta {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
};

// A command file larger than this is left out of the list: its text is sent
// whole to the page and into a prompt.
inline constexpr std::uint64_t kCommandFileMaxBytes = 1'048'576;

void parse_meta_line(std::string_view line, CommandMeta& meta);
std::optional<std::string> derive_command_name(const std::filesystem::path& relative);
// Files and folders are read only where they resolve inside `within` (the
// scanned folder itself when not given) and in no `.git` below it: a
// repository's link to a key or into its own `.git` is no command.
std::vector<ClaudeCommandEntry> discover_commands_in(const std::filesystem::path& folder,
                                                     const std::filesystem::path& root, std::string_view source,
                                                     const std::optional<std::filesystem::path>& within = std::nullopt);
std::vector<ClaudeCommandEntry> merge_commands_by_priority(std::vector<std::vector<ClaudeCommandEntry>> groups);
std::vector<std::filesystem::path> collect_commands_dirs(const std::filesystem::path& folder);
std::optional<std::filesystem::path> resolve_default_agents_home();
std::optional<std::filesystem::path> resolve_codex_home_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry* entry);

// `claude_home` is the effective Claude home (with the Claude engine's own
// home setting), resolved by the caller.
Result<std::vector<ClaudeCommandEntry>> claude_commands_list(const WorkspaceContext& context,
                                                             const std::optional<std::string>& workspace_id,
                                                             const std::optional<std::filesystem::path>& claude_home);

}  // namespace tolvex::assistant_resources

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::ClaudeCommandEntry);
