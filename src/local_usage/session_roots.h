#pragma once
// Which Codex history folders (session roots) the readers scan, and the one
// rule set for which of them a workspace reads.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "local_usage/workspace_registry.h"
#include "storage/settings_store.h"

namespace tolvex::local_usage {

struct CodexSessionRootResolution {
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> diagnostics;
};


// The Codex home of a workspace entry (its own, a worktree's parent's, else
// the default one).
std::optional<std::filesystem::path> workspace_codex_home(const types::WorkspaceEntry& entry,
                                                          const types::WorkspaceEntry* parent);

std::vector<std::filesystem::path> resolve_codex_sessions_roots(const std::optional<std::filesystem::path>& home);
void push_unique_session_roots(std::vector<std::filesystem::path>& roots, std::set<std::string>& taken,
                               std::vector<std::filesystem::path> candidates);
std::pair<std::vector<std::filesystem::path>, std::vector<std::string>> resolve_managed_codex_provider_session_roots();
std::pair<std::vector<std::filesystem::path>, std::vector<std::string>>
resolve_managed_codex_provider_session_roots_from_root(const std::filesystem::path& app_home);

CodexSessionRootResolution resolve_sessions_roots_with_diagnostics(const storage::WorkspaceMap& registry,
                                                                   const std::optional<std::string>& workspace_path);
std::vector<std::filesystem::path> resolve_sessions_roots(const storage::WorkspaceMap& registry,
                                                          const std::optional<std::string>& workspace_path);

// A registered workspace's folder and its session roots, resolved under the
// registry's lock; "workspace not found" for an unknown id.
struct WorkspaceRoots {
  std::string path;
  CodexSessionRootResolution roots;
};
Result<WorkspaceRoots> lookup_workspace_roots(const WorkspaceRegistry& workspaces, const std::string& workspace_id);

}  // namespace tolvex::local_usage
