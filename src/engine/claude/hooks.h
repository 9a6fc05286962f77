#pragma once
// What the engine manager takes from the Claude engine, as plain functions their hook tables can point at.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude {

class ClaudeSession;
class ClaudeSessionManager;

std::shared_ptr<ClaudeSessionManager> create_claude_manager();
void set_claude_config(ClaudeSessionManager& manager, const EngineConfig& config);
std::shared_ptr<ClaudeSession> get_claude_session(ClaudeSessionManager& manager, const std::string& workspace_id,
                                                  const std::filesystem::path& workspace_path);
// Takes the session out, disposes and interrupts it; none without a session.
std::optional<Status> remove_claude_session(ClaudeSessionManager& manager, const std::string& workspace_id);
std::vector<std::string> list_claude_sessions(ClaudeSessionManager& manager);

}  // namespace tolvex::engine::claude
