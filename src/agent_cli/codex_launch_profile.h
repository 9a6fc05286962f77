#pragma once
// What the next Codex launch would use, globally or for one workspace, with
// unsaved form values (drafts) if the user has some. Nothing is changed.

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::types {
struct AppSettings;
struct WorkspaceEntry;
}

namespace tolvex::agent_cli {

using WorkspaceTable = std::unordered_map<std::string, types::WorkspaceEntry>;

struct ResolvedCodexLaunchProfile {
  std::string executable_source;  // "draft", "workspace", "global" or "path"
  std::string arguments_source;   // "draft", "workspace", "parent-workspace", "global" or "default"
  std::optional<std::string> codex_bin;
  std::optional<std::string> codex_args;
  std::optional<std::string> workspace_id;
};

// A given draft counts even when blank (it then clears the value).
std::pair<bool, std::optional<std::string>> normalize_optional_draft(const std::optional<std::string>& draft);
std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text);

ResolvedCodexLaunchProfile resolve_global_codex_launch_profile(const std::optional<std::string>& codex_bin_draft,
                                                               const std::optional<std::string>& codex_args_draft,
                                                               const types::AppSettings& settings);

// What the next launch would run, keys in the order the front end reads them.
struct LaunchProfilePreview {
  bool ok = false;
  std::string scope;  // "global" or "workspace"
  std::optional<std::string> workspace_id;
  std::string executable_source;
  std::string arguments_source;
  std::optional<std::string> codex_bin;
  std::optional<std::string> codex_args;
  std::string resolved_executable;
  std::string wrapper_kind;
  std::vector<std::string> user_arguments;
  std::vector<std::string> injected_arguments;  // what the program adds after the user's
  std::vector<std::string> launch_arguments;
  std::optional<std::string> path_env_used;
  std::vector<std::string> warnings;
  std::optional<std::string> details;  // why the arguments do not read
  bool next_launch_only = true;
};

LaunchProfilePreview build_preview(ResolvedCodexLaunchProfile profile, std::string_view scope);

Result<LaunchProfilePreview> preview_global_codex_launch_profile(const std::optional<std::string>& codex_bin_draft,
                                                                   const std::optional<std::string>& codex_args_draft,
                                                                   const types::AppSettings& settings);

// "workspace not found: <id>" for an id that is not in the table.
Result<LaunchProfilePreview> preview_workspace_codex_launch_profile(
    const std::string& workspace_id, const std::optional<std::string>& codex_bin_draft,
    const std::optional<std::string>& codex_args_draft, bool use_workspace_draft, const WorkspaceTable& workspaces,
    const types::AppSettings& settings);

}  // namespace tolvex::agent_cli

TOLVEX_DECLARE_RECORD(tolvex::agent_cli::LaunchProfilePreview);
