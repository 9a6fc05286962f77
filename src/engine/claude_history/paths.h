#pragma once
// Where Claude Code keeps its transcripts and how a session id names one:
// the projects folder under the Claude home, the project folders of a
// workspace, main and subagent session ids and the rule that checks them
// before any path is built. Reads only; never writes.
//
//   auto id = TRY(normalize_claude_session_id(raw));
//   auto file = TRY(find_claude_session_file(*claude_projects_dir(config), workspace, id));

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

inline constexpr std::string_view kInvalidSessionIdText = "[SESSION_NOT_FOUND] Invalid Claude session id";
inline constexpr std::string_view kNoClaudeHomeText = "Cannot determine Claude home directory";
inline constexpr std::string_view kSubagentPrefix = "subagent:";

std::optional<std::filesystem::path> claude_home_dir(const std::optional<EngineConfig>& config);
// {Claude home}/projects and {Claude home}/sessions; none without a home.
std::optional<std::filesystem::path> claude_projects_dir(const std::optional<EngineConfig>& config);
std::optional<std::filesystem::path> claude_sessions_registry_dir(const std::optional<EngineConfig>& config);

// One project folder of a workspace. `sibling` marks a folder found only
// because its name extends the workspace's with "-" (the folder of /x/app-web
// for /x/app): its transcripts belong to the workspace only by their
// recorded working folder.
struct ClaudeProjectDir {
  std::filesystem::path path;
  bool sibling = false;
};
// The folders of the workspace path's variants (as written, without trailing
// separators, canonical), existing or not, then the siblings in listing order.
std::vector<ClaudeProjectDir> claude_project_dirs_with_kind(const std::filesystem::path& projects_dir,
                                                            std::string_view workspace_path);
std::vector<std::filesystem::path> claude_project_dirs_for_path(const std::filesystem::path& projects_dir,
                                                                std::string_view workspace_path);
// Every subfolder (links to folders are not), sorted; none when unreadable.
std::vector<std::filesystem::path> all_claude_project_dirs(const std::filesystem::path& projects_dir);

// "subagent:<parent>:<agent>": the agent's transcript beside its parent's.
struct ClaudeSubagentSessionId {
  std::string parent_session_id;
  std::string agent_id;

  static std::optional<ClaudeSubagentSessionId> from_path_segments(std::string_view parent, std::string_view agent);
  // The id text after the prefix split at its first ":"; none for a plain id.
  static std::optional<ClaudeSubagentSessionId> parse(std::string_view id);
  std::string text() const;
  std::filesystem::path transcript_path(const std::filesystem::path& project_dir) const;
  std::filesystem::path meta_path(const std::filesystem::path& project_dir) const;
};

bool is_invalid_claude_session_path_segment(std::string_view segment);
// Trimmed and checked; the error is kInvalidSessionIdText.
Result<std::string> normalize_claude_session_id(std::string_view raw);
// The transcript of an id normalize_claude_session_id accepted: the
// workspace's folders first, then all; "Session file not found: <id>".
Result<std::filesystem::path> find_claude_session_file(const std::filesystem::path& projects_dir,
                                                       std::string_view workspace_path, const std::string& session_id);
// A plain transcript in the workspace's own folders only (the fork's source).
Result<std::filesystem::path> resolve_session_file_path(const std::filesystem::path& projects_dir,
                                                        std::string_view workspace_path, std::string_view raw_id);

std::optional<std::string> first_subagent_meta_string(const nlohmann::json& meta,
                                                      std::initializer_list<std::string_view> keys);
// The same, except that a generic "Agent <digits>" label gives none.
std::optional<std::string> first_meaningful_subagent_meta_string(const nlohmann::json& meta,
                                                                 std::initializer_list<std::string_view> keys);
// The working folder an entry records, trimmed; none when it names none.
std::optional<std::string> extract_claude_entry_cwd(const nlohmann::json& entry);

// A path as text, bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// A transcript this program copies beside a session for a moment (the
// context probe resumes the copy, so it never writes into the session): the
// listings leave it out from the guard on, so it never shows as a second
// session with the same messages. Take the guard before writing the copy and
// drop it once the copy is removed; the copy's id stays left out after that,
// for a scan that saw its file before it went.
class TransientTranscript {
 public:
  explicit TransientTranscript(std::string session_id);
  ~TransientTranscript();
  TransientTranscript(const TransientTranscript&) = delete;
  TransientTranscript& operator=(const TransientTranscript&) = delete;

 private:
  std::string session_id_;
};

bool is_transient_transcript(std::string_view session_id);

}  // namespace tolvex::engine::claude_history
