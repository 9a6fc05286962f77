#pragma once
// The client stores of the front end and its panel-lock password.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::client_storage {

Status register_client_storage_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::client_storage
