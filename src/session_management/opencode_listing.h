#pragma once
// The OpenCode sessions of a workspace folder for the catalog. A listing is
// kept only when the store stood still while it ran, and served while the
// program, the folder and the sessions OpenCode's database holds (the
// database file itself when its rows cannot be read) are what it was read
// from and no delete or import of ours changed the store since; requests made
// while a listing of the same store runs share its rows. One listing starts
// a program that takes seconds.

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/opencode/runner.h"


namespace tolvex::session_management {

// None when OpenCode is switched off.
Result<std::optional<std::vector<engine::opencode::OpenCodeSessionEntry>>> cached_opencode_sessions(
    const engine::opencode::OpenCodeEnv& env, const std::string& workspace_id);
void clear_opencode_listing_cache();
// How many requests wait for a listing another started (for tests).
int opencode_listing_waiters();

}  // namespace tolvex::session_management
