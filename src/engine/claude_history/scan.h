#pragma once
// What one transcript says about its session (the source fact, or the
// diagnostics of why it says nothing usable), and the session list of a
// workspace built from those facts.
//
//   auto sessions = TRY(list_claude_sessions_with_config(workspace, limit, config));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "engine/claude_history/records.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

inline constexpr std::uint32_t kDefaultSessionLimit = 200;
inline constexpr std::size_t kFirstMessageChars = 45;
// A listing that takes longer answers an error, and its scans stop.
inline const core::NamedTimeout kClaudeScanTimeout{"claude_history.scan", std::chrono::seconds(60)};

// More than max_chars scalars: the first max_chars followed by "…".
std::string truncate(std::string_view text, std::size_t max_chars);

// Never fails: problems are the outcome's diagnostics. `allow_project_fallback`:
// the transcript lies in one of the workspace's own project folders, so it
// belongs to the workspace even without a matching working folder.
ClaudeSessionScanOutcome scan_session_source_file(const std::filesystem::path& path,
                                                  const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                  bool allow_project_fallback,
                                                  core::Deadline deadline = core::Deadline::infinity());
std::optional<ClaudeSessionSummary> scan_session_file(const std::filesystem::path& path,
                                                      const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                      bool allow_project_fallback,
                                                      core::Deadline deadline = core::Deadline::infinity());

struct SubagentMeta {
  std::optional<std::string> description;
  std::optional<std::string> subagent_type;
};
// From agent-<id>.meta.json; both absent when it cannot be read or parsed.
SubagentMeta read_subagent_meta(const std::filesystem::path& meta_path);

// agent-<id>.jsonl of the parent session; none for an invalid name or id.
std::optional<ClaudeSessionSummary> scan_subagent_session_file(
    const std::filesystem::path& path, const std::string& parent_session_id,
    const std::vector<ClaudeSessionAttributionScope>& scopes, bool allow_project_fallback,
    core::Deadline deadline = core::Deadline::infinity());

// Newest first in, at most `limit` plus the relatives kept with them out.
std::vector<ClaudeSessionSummary> limit_claude_sessions_preserving_relationships(
    std::vector<ClaudeSessionSummary> sessions, std::uint32_t limit);

Result<std::vector<ClaudeSessionSummary>> list_claude_sessions_from_base_dir(
    const std::filesystem::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit);
// One scope: the workspace path as given, "claude-transcript-cwd".
Result<std::vector<ClaudeSessionSummary>> list_claude_sessions_with_config(std::string_view workspace_path,
                                                                           std::optional<std::uint32_t> limit,
                                                                           const std::optional<EngineConfig>& config);

}  // namespace tolvex::engine::claude_history
