#pragma once
// A workspace whose folder moved: the page asks whether its folder is gone,
// and points it at the new folder. Rehoming moves the workspace's Claude
// transcripts ("*.jsonl" of <claude home>/projects/<encoded path>) to the
// folder of the new path, so its conversations resume there, and saves the
// registry with the new path and name.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex::workspaces {
struct Registry;
}

namespace tolvex::shared_sessions {

// True when the workspace is registered and its folder is not an existing
// folder; false for an unknown id.
bool conversation_workspace_path_missing(const workspaces::Registry& registry, const std::string& workspace_id);

// Fails "Selected path is not a folder.", "Workspace not found.", "No projects
// directory.", "Failed to save workspaces: <error>" (the map as the file has
// it), or, once the registry points at the new folder, "Some transcripts were
// not moved: <names>" (a name already taken in the new folder is kept there).
Status conversation_rehome_workspace(workspaces::Registry& registry, const std::string& workspace_id,
                                     const std::string& new_path);

// Moves one file into `folder` under its own name without replacing an entry
// there; across file systems a complete copy takes the name, then the source
// goes.
Status move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& folder);

// The display name rehoming gives: the last non-empty segment at "/" or "\".
std::string rehomed_name(const std::string& path);

}  // namespace tolvex::shared_sessions
