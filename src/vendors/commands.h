#pragma once
// The provider commands (Claude and Codex providers, Gemini settings and
// preflight, the Claude model list), the global MCP server list and the CLI
// installer.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::vendors {

Status register_vendors_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::vendors
