#pragma once
// The commands of local daemon control: start_daemon, stop_daemon and
// get_daemon_status.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::state {
class AppState;
}

namespace tolvex::remote_backend {

Status register_remote_backend(command_registry::Binder& binder, std::shared_ptr<state::AppState> state);

}  // namespace tolvex::remote_backend
