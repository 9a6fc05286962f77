#pragma once
// org_config_file_read and org_config_file_write: CLAUDE.md, .claude.json and
// its organisation backup, by kind.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::org_config {

Status register_org_config_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::org_config
