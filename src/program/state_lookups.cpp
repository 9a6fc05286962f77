/*
 * Builds callables that find a workspace by id, each call locking the weak state, searching the
 * map inside `with` and returning a copy or nullopt.
 */
#include "program/state_lookups.h"

#include "state/app_state.h"

namespace tolvex::program {

std::function<std::optional<std::string>(const std::string&)> workspace_paths(
    const std::weak_ptr<state::AppState>& weak) {
  return [weak](const std::string& id) -> std::optional<std::string> {
    // Keeps the state alive until this call returns, so the map outlasts the search.
    auto state = weak.lock();
    if (!state) return std::nullopt;
    return state->workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
      auto it = map.find(id);
      // An unknown id gives the same nullopt as a state already gone; callers cannot tell them
      // apart.
      if (it == map.end()) return std::nullopt;
      return it->second.path;
    });
  };
}

std::function<std::optional<types::WorkspaceEntry>(const std::string&)> workspace_entries(
    const std::weak_ptr<state::AppState>& weak) {
  return [weak](const std::string& id) -> std::optional<types::WorkspaceEntry> {
    auto state = weak.lock();
    if (!state) return std::nullopt;
    return state->workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<types::WorkspaceEntry> {
      auto it = map.find(id);
      if (it == map.end()) return std::nullopt;
      // A snapshot: later changes to the map do not reach it.
      return it->second;
    });
  };
}

}  // namespace tolvex::program
