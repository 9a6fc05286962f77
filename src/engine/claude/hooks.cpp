/*
 * Wraps the session manager's calls as free functions that take the manager by reference, so the
 * caller keeps it alive for the length of each call. Creation hands out shared ownership.
 */
#include "engine/claude/hooks.h"

#include "engine/claude/manager.h"

namespace tolvex::engine::claude {

std::shared_ptr<ClaudeSessionManager> create_claude_manager() { return std::make_shared<ClaudeSessionManager>(); }

void set_claude_config(ClaudeSessionManager& manager, const EngineConfig& config) { manager.set_config(config); }

std::shared_ptr<ClaudeSession> get_claude_session(ClaudeSessionManager& manager, const std::string& workspace_id,
                                                  const std::filesystem::path& workspace_path) {
  return manager.get_or_create_session(workspace_id, workspace_path);
}

std::optional<Status> remove_claude_session(ClaudeSessionManager& manager, const std::string& workspace_id) {
  // Removal comes first, then the disposed mark, then the interrupt. The local pointer keeps the
  // session alive through the last two steps once the manager has let go of it.
  auto session = manager.remove_session(workspace_id);
  if (!session) return std::nullopt;
  session->mark_disposed();
  return session->interrupt();
}

std::vector<std::string> list_claude_sessions(ClaudeSessionManager& manager) {
  std::vector<std::string> out;
  for (auto& [id, session] : manager.list_sessions()) out.push_back(id);
  return out;
}

}  // namespace tolvex::engine::claude
