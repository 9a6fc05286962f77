#pragma once
// The two project map commands: `project_map_read` and
// `project_map_write_snapshot`. They run locally in every backend mode and
// look the workspace up in this program's own map.

#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::project_map {

struct ProjectMapDeps {
  // The program's workspace map; empty when the program runs without state.
  std::shared_ptr<const workspaces::SharedWorkspaceMap> workspaces;
};

Status register_project_map(command_registry::Binder& binder, ProjectMapDeps deps);

}  // namespace tolvex::project_map
