#pragma once
// The two operations that change the Claude home: deleting a session (after
// stopping the claude processes that hold it) and forking one, whole or up
// to a user message.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

// Removes the session's transcript, session folder and older subagent
// transcripts (or a subagent's transcript and metadata) from the workspace's
// project folders. Nothing is signalled or removed when none of its files is
// there. Callers tell the Claude session manager to forget the id.
Status delete_claude_session_with_config(std::string_view workspace_path, std::string_view session_id,
                                         const std::optional<EngineConfig>& config);
// SIGKILL to each claude process the live-session registry shows holding the
// session; the count of processes signalled.
std::size_t kill_processes_holding_session(const std::optional<EngineConfig>& config, const std::string& session_id);

struct ForkOptions {
  // Tests: a write of the line with this index fails.
  std::optional<std::uint64_t> fail_write_at_line;
};

// The new session's id. The copy appears complete under its name or not at all.
Result<std::string> fork_claude_session_with_config(std::string_view workspace_path, std::string_view session_id,
                                                    const std::optional<EngineConfig>& config,
                                                    const ForkOptions& options = {});
Result<std::string> fork_claude_session_from_message_with_config(std::string_view workspace_path,
                                                                 std::string_view session_id,
                                                                 std::string_view message_id,
                                                                 const std::optional<EngineConfig>& config,
                                                                 const ForkOptions& options = {});
Result<std::string> fork_claude_session_from_message_in_base_dir(const std::filesystem::path& projects_dir,
                                                                 std::string_view workspace_path,
                                                                 std::string_view session_id,
                                                                 std::string_view message_id,
                                                                 const ForkOptions& options = {});

void rewrite_session_id_fields(nlohmann::json& entry, std::string_view old_id, std::string_view new_id);
bool is_target_user_message_entry(const nlohmann::json& entry, std::string_view message_id);

}  // namespace tolvex::engine::claude_history
