#pragma once
// The wider listings: every Codex session of all Codex homes with the Claude
// and Gemini sessions of every workspace, and a workspace's project-related
// sessions (owned by another workspace of its family, run in its parent's
// folder or inside its git root).

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "session_management/catalog_build.h"

namespace tolvex::session_management {

struct GlobalCatalog {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  std::vector<std::string> partial_sources;
};

// engine_filter: a lower-case engine name, or none for all. with_opencode:
// each workspace's OpenCode sessions too (the listing across workspaces; the
// related listing leaves them out).
Result<GlobalCatalog> build_global_engine_catalog_entries(const CatalogContext& context, const CatalogScanMode& mode,
                                                          const std::optional<std::string>& engine_filter,
                                                          bool with_opencode = false);
Result<WorkspaceSessionCatalogPage> list_global_codex_sessions_core(const CatalogContext& context,
                                                                    const std::optional<WorkspaceSessionCatalogQuery>& query,
                                                                    const std::optional<std::string>& cursor,
                                                                    std::optional<std::uint32_t> limit);
Result<WorkspaceSessionCatalogPage> list_project_related_sessions_core(
    const CatalogContext& context, const std::string& workspace_id,
    const std::optional<WorkspaceSessionCatalogQuery>& query, const std::optional<std::string>& cursor,
    std::optional<std::uint32_t> limit);
WorkspaceSessionCatalogQuery force_codex_related_query(const std::optional<WorkspaceSessionCatalogQuery>& query);

}  // namespace tolvex::session_management
