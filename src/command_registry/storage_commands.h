#pragma once
// Commands of the application-state subsystem: settings, policy-governed
// files, client stores, input history, organisation files.

#include "command_registry/dispatcher.h"

namespace tolvex::command_registry {

Status register_storage_commands(CommandRegistry& registry);

}  // namespace tolvex::command_registry
