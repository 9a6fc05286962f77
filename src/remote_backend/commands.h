#pragma once
// The commands of local daemon control: start_daemon, stop_daemon and
// get_daemon_status.

#include <memory>

#include "core/result.h"
#include "remote_backend/remote_state.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::remote_backend {

// `state` is null while the application state is not loaded.
Status register_remote_backend(command_registry::Binder& binder, std::shared_ptr<const RemoteState> state);

}  // namespace tolvex::remote_backend
