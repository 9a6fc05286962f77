#pragma once
// The daemon's Claude history methods: the desktop's six commands, answered
// with the same cores against the daemon's own Claude home.

#include <memory>

#include "core/result.h"

namespace tolvex::daemon {

class DaemonState;
class MethodBindings;

// Bound with or without a state (a table without one answers that the state
// is not loaded).
Status register_claude_history_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state);

}  // namespace tolvex::daemon
