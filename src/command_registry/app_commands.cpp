#include "command_registry/app_commands.h"

#include "command_registry/menu_registry.h"
#include "command_registry/storage_commands.h"

namespace tolvex::command_registry {

Result<CommandRegistry> build_app_command_registry() {
  CommandRegistry registry;
  TRY(register_menu_commands(registry));
  TRY(register_storage_commands(registry));
  return registry;
}

}  // namespace tolvex::command_registry
