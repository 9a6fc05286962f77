#pragma once
// The checks every catalog change makes on its inputs before it reads any
// file, and the recording of auto-session marks (also called by the engine
// router and the Codex commands when they start a session of their own).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "core/sync.h"
#include "session_management/records.h"
#include "storage/settings_store.h"

namespace tolvex::session_management {

using WorkspaceRegistry = core::Synchronized<storage::WorkspaceMap>;

// Trimmed; "workspace_id is required".
Result<std::string> normalize_workspace_id(std::string_view id);
// "workspace not found" unless the registry holds the id.
Status ensure_workspace_exists(const WorkspaceRegistry& workspaces, std::string_view workspace_id);
// Trimmed, first occurrences in order; "session_ids must not contain empty
// values", "invalid session_id" (ids that could be paths).
Result<std::vector<std::string>> normalize_session_ids(const std::vector<std::string>& ids);
// Purpose and feature trimmed and path-safe; "sessionPurpose is required",
// "invalid sessionPurpose", "ownerFeature is required", "invalid ownerFeature".
Result<AutoSessionMetadata> normalize_auto_session_metadata(AutoSessionMetadata metadata);

// Stores the mark under the session's stable key and its other id forms in
// the workspace's metadata file, replacing earlier marks. storage_path is the
// workspace store file ("<data>/workspaces.json"). Blocks on the file's lock.
Status record_auto_session_metadata_core(const std::filesystem::path& storage_path, const WorkspaceRegistry& workspaces,
                                         std::string_view workspace_id, std::string_view session_id,
                                         const AutoSessionMetadata& metadata);

// For callers that start sessions of an engine (the engine router): the
// engine's own session id ("claude" and "abc" record "claude:abc"; Codex ids
// stay as they are) and the mark in its JSON form, read strictly.
Status record_auto_session_metadata_for_engine(const std::filesystem::path& storage_path,
                                               const WorkspaceRegistry& workspaces, std::string_view workspace_id,
                                               std::string_view engine, std::string_view session_id,
                                               const nlohmann::json& metadata);

}  // namespace tolvex::session_management
