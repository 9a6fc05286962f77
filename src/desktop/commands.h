#pragma once
// The desktop shell's catalogue commands: get_pending_open_paths. (Its
// plug-in commands, "plugin:<group>|<name>", are in shell_commands.h.)

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::desktop {

Status register_desktop(command_registry::Binder& binder);

}  // namespace tolvex::desktop
