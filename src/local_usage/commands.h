#pragma once
// The usage statistics and session-log commands. They always read the local
// machine's logs, also in remote mode.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::local_usage {

Status register_local_usage_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::local_usage
