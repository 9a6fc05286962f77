#pragma once
// The session catalog's commands. They run on the local machine also in
// remote mode, except the folder commands, which the daemon answers then.

#include <filesystem>
#include <memory>

#include "command_registry/binder.h"
#include "core/result.h"
#include "session_management/catalog_build.h"
#include "session_management/inputs.h"

namespace tolvex::session_management {

struct SessionManagementDeps {
  // Shared so the commands keep the registry alive; empty without a state.
  std::shared_ptr<const WorkspaceRegistry> workspaces;
  // The workspace store file; the metadata lives beside it.
  std::filesystem::path storage_path;
  command_registry::RemoteLink remote;
  CatalogSources sources;
};

Status register_session_management(command_registry::Binder& binder, SessionManagementDeps deps);

}  // namespace tolvex::session_management
