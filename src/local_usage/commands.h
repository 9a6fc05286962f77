#pragma once
// The usage statistics and session-log commands. They always read the local
// machine's logs, also in remote mode.

#include <memory>

#include "core/result.h"
#include "local_usage/workspace_registry.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::local_usage {

// What the commands read from the program. The registry is shared so the
// commands keep it alive; empty when the program runs without its state.
struct LocalUsageDeps {
  std::shared_ptr<const WorkspaceRegistry> workspaces;
};

Status register_local_usage(command_registry::Binder& binder, LocalUsageDeps deps);

}  // namespace tolvex::local_usage
