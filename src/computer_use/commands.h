#pragma once
// The page's computer-use commands. Desktop only: the daemon lists none of
// them, and none is forwarded in remote mode.

#include <filesystem>
#include <functional>

#include "computer_use/broker.h"
#include "computer_use/path_text.h"
#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::computer_use {

struct ComputerUseDeps {
  HostPlatform platform = HostPlatform::of_build();
  std::function<Result<types::AppSettings>()> settings;
  std::function<Result<storage::WorkspaceMap>()> workspaces;
  // The folder of settings.json; the continuity store lives there.
  std::filesystem::path data_dir;
};

// Binds the four commands; the activation slot and the run lock are made here,
// once, and shared by them.
Status register_computer_use(command_registry::Binder& binder, ComputerUseDeps deps);

}  // namespace tolvex::computer_use
