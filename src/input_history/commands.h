#pragma once
// The composer's input history: read, record, delete one item, clear.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::input_history {

Status register_input_history_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::input_history
