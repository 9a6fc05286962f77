#pragma once
// The catalog of one workspace's scope: the sessions of all four agents,
// each under the workspace it ran in, with the state of every source.
// Each scope workspace's sources are read at once on the blocking pool and
// appended in a fixed order, so the result is the one a sequential read gives.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/engine_types.h"
#include "session_management/catalog_entries.h"
#include "session_management/catalog_page.h"
#include "session_management/inputs.h"
#include "types/settings_enums.h"


namespace tolvex::session_management {

// What the program hands the catalog to reach the engines' stores.
struct CatalogSources {
  std::function<std::optional<engine::EngineConfig>()> claude_config;
  std::function<std::optional<std::string>()> gemini_home;
  // A workspace folder's OpenCode sessions; none when OpenCode is switched
  // off or not installed (an empty, complete source).
  std::function<Result<std::optional<std::vector<engine::opencode::OpenCodeSessionEntry>>>(
      const std::string& workspace_id)>
      opencode_sessions;
  // Deleting an OpenCode session (its program, else its stored files).
  std::function<Status(const std::string& workspace_id, const std::string& session_id)> opencode_delete;
  // A pre-started Claude process must not go on with a deleted session.
  std::function<void(const std::string& session_id)> forget_claude_session;
  // Archives a Codex thread in a running app-server, if any; bounded wait.
  std::function<void(const std::string& workspace_id, const std::string& thread_id,
                     const std::optional<std::string>& provider_profile_id)>
      archive_codex_thread;
  // Brings a Codex thread back from Codex's own archive (an app-server of its
  // workspace and provider, started when none runs); bounded wait. Fails
  // with Codex's refusal, or why no app-server could be asked.
  std::function<Status(const std::string& workspace_id, const std::string& thread_id,
                       const std::optional<std::string>& provider_profile_id)>
      unarchive_codex_thread;
};

struct CatalogContext {
  const WorkspaceRegistry* workspaces = nullptr;
  std::filesystem::path storage_path;
  CatalogSources sources;
};

struct WorkspaceScopeCatalogData {
  std::vector<std::string> owner_workspace_ids;
  std::vector<WorkspaceSessionCatalogEntry> entries;
  std::vector<std::string> partial_sources;
  std::vector<WorkspaceSessionCatalogSourceStatus> source_statuses;
  bool is_worktree = false;
  WorkspacesById scope_workspaces;
};

// The workspace and, for a main workspace, its worktrees by path; a worktree alone.
Result<std::vector<types::WorkspaceEntry>> catalog_workspace_scope(const WorkspaceRegistry& workspaces,
                                                                  const std::string& workspace_id);
// A metadata file that cannot be read counts as empty and names the
// partial source "catalog-metadata-unavailable".
MetadataByWorkspace read_catalog_metadata_for_scope(const std::filesystem::path& storage_path,
                                                    const std::vector<types::WorkspaceEntry>& scope,
                                                    std::vector<std::string>& partial_sources);

// Drops what the catalog keeps between reads (the Claude fact lists, the
// OpenCode listings), for cold runs; the agents' log caches have their own.
void clear_catalog_caches();

// With an engine named, only that engine's sources are read: a page of one
// engine's sessions does not wait for the other agents' histories.
Result<WorkspaceScopeCatalogData> build_workspace_scope_catalog_data(
    const CatalogContext& context, const std::string& workspace_id, const CatalogScanMode& mode,
    std::optional<types::WorkspaceSessionAttributionMode> attribution,
    const std::optional<std::string>& engine = std::nullopt);

}  // namespace tolvex::session_management
