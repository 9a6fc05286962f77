#pragma once
// The opencode_* commands. They always run the local `opencode`, also in
// remote mode.

#include "core/result.h"
#include "engine/opencode/runner.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::engine::opencode {

Status register_opencode_commands(command_registry::Binder& binder, OpenCodeEnv env);

}  // namespace tolvex::engine::opencode
