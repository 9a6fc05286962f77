#pragma once
// The OpenCode sessions of a workspace folder for the catalog, kept while
// the program, the folder and OpenCode's database (with its write-ahead log)
// are unchanged (but for what opencode's own listings wrote) and no delete or
// import of ours changed its store since: one listing starts a program that
// takes seconds.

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

}  // namespace tolvex::session_management
