#pragma once
// The relationship commands: `project_map_relationship_scan`,
// `project_map_relationship_read`,
// `project_map_relationship_write_snapshot` and
// `project_map_relationship_clear`. They run locally in every backend mode
// and look the workspace up in this program's own map.

#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::project_map_relations {

struct ProjectMapRelationsDeps {
  // The program's workspace map; empty when the program runs without state.
  std::shared_ptr<const workspaces::SharedWorkspaceMap> workspaces;
};

Status register_project_map_relations(command_registry::Binder& binder, ProjectMapRelationsDeps deps);

}  // namespace tolvex::project_map_relations
