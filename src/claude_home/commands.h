#pragma once
// set_active_vantiro_account: switches the Claude home to an account's.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::claude_home {

Status register_claude_home_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::claude_home
