#pragma once
// The engine commands this module serves itself: engine_task_output_read_artifact
// (in remote mode forwarded to the daemon).

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::engine {

struct EngineCommandDeps {
  // The folder of a registered workspace; none for an unknown id.
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
};

Status register_engine_commands(command_registry::CommandRegistry& registry, EngineCommandDeps deps);

}  // namespace tolvex::engine
