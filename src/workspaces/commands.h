#pragma once
// The workspace registry's commands: listing, adding, connecting, worktrees,
// clones, settings, removal, workspace and openspec commands, opening in other
// applications and their icons.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_registry/binder.h"
#include "core/result.h"
#include "types/app_settings.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces {

struct WorkspaceCommandDeps {
  // The program's registry; none when no state is loaded.
  std::shared_ptr<Registry> registry;
  // On in the desktop's remote mode.
  command_registry::RemoteLink remote;
  // Whether an engine's program ("claude", "codex", "gemini", "opencode") is
  // installed; `codex_bin` is the program to probe for Codex.
  std::function<bool(std::string_view engine, const types::AppSettings& settings,
                     const std::optional<std::string>& codex_bin)>
      engine_installed;
  // Closes the workspace's Claude, Gemini and OpenCode sessions.
  std::function<void(const std::string& workspace_id)> cleanup_engine_sessions;
  // The terminal lifecycle's write lock, held while workspaces are removed
  // (an error while the program exits), and the closing of a workspace's
  // terminals (a failure ends the removal there).
  std::function<Result<std::shared_ptr<void>>()> begin_terminal_removal;
  std::function<Status(const std::string& workspace_id)> cleanup_terminal_sessions;
  // Where the program opens a window of its own; unset: a new process.
  std::function<Status(const std::optional<std::string>& folder)> open_new_window;
};

Status register_workspaces(command_registry::Binder& binder, WorkspaceCommandDeps deps);

}  // namespace tolvex::workspaces
