#pragma once
// The application's command table: every command whose subsystem exists in
// this build, registered under its catalogue name. A subsystem that lands adds
// its register_*_commands call here.

#include "command_registry/dispatcher.h"

namespace tolvex::command_registry {

Result<CommandRegistry> build_app_command_registry();

}  // namespace tolvex::command_registry
