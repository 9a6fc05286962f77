#pragma once
// Lookups into the program's state. Each holds the state weakly: a lookup
// that outlives it finds nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "types/workspace.h"

namespace tolvex::state {
class AppState;
}

namespace tolvex::program {

// The folder of a registered workspace, copied out under the map's lock.
std::function<std::optional<std::string>(const std::string&)> workspace_paths(const std::weak_ptr<state::AppState>& weak);

// A registered workspace's entry, copied out under the map's lock.
std::function<std::optional<types::WorkspaceEntry>(const std::string&)> workspace_entries(
    const std::weak_ptr<state::AppState>& weak);

}  // namespace tolvex::program
