#pragma once
// The workspace file commands: the file tree, reading and writing, search,
// previews and the external-change monitor.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <memory>
#include <optional>

#include "command_registry/binder.h"
#include "core/result.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::workspace_files {

struct WorkspaceFilesDeps {
  // The program's workspace map, kept alive by the commands; empty when the
  // program runs without its state.
  std::shared_ptr<const workspaces::SharedWorkspaceMap> workspaces;
  command_registry::RemoteLink remote;
  // Where the change batches of the detached editors go; none drops them.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // The folder of the workspace list; images may come from its "workspaces".
  std::filesystem::path data_dir;
  // The settings' custom skill folders, read at each call.
  std::function<std::vector<std::string>()> custom_skill_directories;
  // Where the program reaches the daemon in remote mode ("host:port"): its
  // web service serves the previews on that host.
  std::function<std::string()> remote_backend_host;
  // Absolute reads also reach the project maps (the app's and the
  // workspace's); a program whose host keeps no project maps turns this off
  // and reads from the skill folders alone.
  bool project_map_reads = true;
  // The spec root the user chose for a workspace and the program stored;
  // none lets only the workspace's own spec folder be used.
  std::function<std::optional<std::string>(const std::string& workspace_id)> stored_spec_root;
};

Status register_workspace_files(command_registry::Binder& binder, WorkspaceFilesDeps deps);

}  // namespace tolvex::workspace_files
