#pragma once
// The usage statistics and session-log commands. They always read the local
// machine's logs, also in remote mode.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::state {
class AppState;
}

namespace tolvex::local_usage {

Status register_local_usage(command_registry::Binder& binder, std::shared_ptr<state::AppState> state);

}  // namespace tolvex::local_usage
