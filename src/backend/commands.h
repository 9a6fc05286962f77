#pragma once
// The commands of the agent-program checks: the two doctors and the preview of
// the next Codex launch.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::backend {

// codex_doctor, claude_doctor and codex_preview_launch_profile.
Status register_backend_cli_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::backend
