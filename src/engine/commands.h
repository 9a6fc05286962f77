#pragma once
// The engine commands this module serves itself: engine_task_output_read_artifact
// (in remote mode forwarded to the daemon).

#include <functional>
#include <optional>
#include <string>

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::engine {

struct EngineCommandDeps {
  // The folder of a registered workspace; none for an unknown id.
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
  // In remote mode the artifact is read on the daemon's machine.
  command_registry::RemoteLink remote;
};

Status register_engine(command_registry::Binder& binder, EngineCommandDeps deps);

}  // namespace tolvex::engine
