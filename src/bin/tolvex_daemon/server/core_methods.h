#pragma once
// The methods the daemon serves: its own liveness probe, and the functions the
// modules bind once for both programs, under the names its table lists.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::daemon {

class MethodBindings;
class DaemonState;

// ping.
Status register_core_methods(MethodBindings& methods);

// Every method this build serves: the daemon's own and those of the binder
// (filled by program::register_backend_commands over the daemon's context).
// The methods that need the daemon's own state take it (none in tests that
// bind the table alone).
Status register_daemon_methods(MethodBindings& methods, const command_registry::Binder& binder,
                               const std::shared_ptr<DaemonState>& state = nullptr);

}  // namespace tolvex::daemon
