/*
 * Gives workspace tests a registry that works on the stores, settings and pool of a loaded state,
 * plus entries to put into it. Tests may go on changing the state after building the registry, and
 * the registry sees it.
 */
#pragma once
// A workspace registry over a loaded state in a temporary home; sessions
// start through the given hook (none: every start fails).

#include <memory>
#include <string>

#include "runtime/runtime_manager.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspaces::testbed {

inline std::shared_ptr<Registry> registry_over(const std::shared_ptr<state::AppState>& state, SpawnHook spawn) {
  if (!spawn)
    spawn = [](const types::WorkspaceEntry&, const types::WorkspaceEntry*, const types::AppSettings&)
        -> Result<SessionPtr> { return Err("no Codex in this test"); };
  // The deleter holds the state, so the state and its stores outlive the registry even if the test
  // drops its own pointer first.
  return std::shared_ptr<Registry>(new Registry{.workspaces = state->workspaces,
                                                .sessions = state->sessions,
                                                .settings = state->app_settings,
                                                .storage_path = state->storage_path,
                                                .data_dir = state->data_dir(),
                                                .pool = state->runtime_manager,
                                                .spawn = std::move(spawn),
                                                .changed = {}},
                                   [state](Registry* r) { delete r; });
}

inline types::WorkspaceEntry entry(std::string id, std::string path, std::string name = {}) {
  types::WorkspaceEntry e;
  e.id = std::move(id);
  // Without a name the id is used, read from `e.id` because `id` has been moved from.
  e.name = name.empty() ? e.id : std::move(name);
  e.path = std::move(path);
  return e;
}

}  // namespace tolvex::workspaces::testbed
