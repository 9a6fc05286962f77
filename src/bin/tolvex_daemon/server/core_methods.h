#pragma once
// The methods the daemon serves itself: the liveness probe and the Codex
// configuration rows shared with the desktop's commands.

#include <memory>

#include "core/result.h"

namespace tolvex::daemon {

class MethodBindings;
class DaemonState;

Status register_core_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state);

// Every method this build serves (the composition of all subsystems' bindings).
Status register_daemon_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state);

}  // namespace tolvex::daemon
