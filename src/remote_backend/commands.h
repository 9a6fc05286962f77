#pragma once
// The commands of local daemon control: start_daemon, stop_daemon and
// get_daemon_status.

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::remote_backend {

Status register_remote_backend_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::remote_backend
