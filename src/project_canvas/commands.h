#pragma once
// The four project canvas commands. The canvas belongs to the local backend:
// every command is refused while the desktop runs in remote mode.

#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::project_canvas {

struct ProjectCanvasDeps {
  // The program's workspace map; empty when the program runs without state.
  std::shared_ptr<const workspaces::SharedWorkspaceMap> workspaces;
  command_registry::RemoteLink remote;
};

Status register_project_canvas(command_registry::Binder& binder, ProjectCanvasDeps deps);

}  // namespace tolvex::project_canvas
