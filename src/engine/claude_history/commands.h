#pragma once
// The Claude history's commands: list_claude_sessions, load_claude_session,
// hydrate_claude_deferred_image, delete_claude_session, fork_claude_session
// and fork_claude_session_from_message. In remote mode each is forwarded to
// the daemon under its own name; the daemon serves them with the same cores.

#include <functional>
#include <optional>
#include <string>

#include "command_registry/binder.h"
#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

struct ClaudeHistoryDeps {
  // The stored Claude engine configuration; none when none is stored.
  std::function<std::optional<EngineConfig>()> claude_config;
  // Tells the Claude sessions to drop what points at a deleted session.
  std::function<void(const std::string& session_id)> forget_deleted_session;
  // Clears the session catalog's metadata of a deleted session (a later
  // part of the catalog sets it; unset, nothing happens).
  std::function<void(const std::string& workspace_path, const std::string& session_id)> clean_up_session_catalog;
  command_registry::RemoteLink remote;
};

Status register_claude_history_commands(command_registry::Binder& binder, ClaudeHistoryDeps deps);

}  // namespace tolvex::engine::claude_history
