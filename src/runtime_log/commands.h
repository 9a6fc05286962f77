#pragma once
// The run console's commands of the front end.

#include "core/result.h"
#include "runtime_log/run_console.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::runtime_log {

Status register_runtime_log(command_registry::Binder& binder, RunConsoleDeps deps);

}  // namespace tolvex::runtime_log
