#pragma once
// set_active_vantiro_account: switches the Claude home to an account's.

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::claude_home {

Status register_claude_home(command_registry::Binder& binder);

}  // namespace tolvex::claude_home
