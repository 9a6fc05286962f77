#pragma once
// The state of each session source after a catalog read, and the
// diagnostics of sessions that could not be listed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "session_management/catalog_page.h"
#include "session_management/catalog_records.h"

namespace tolvex::engine::claude_history {
struct ClaudeSessionSourceFactList;
struct ClaudeSessionScanDiagnostic;
}  // namespace tolvex::engine::claude_history

namespace tolvex::session_management {

int completeness_severity(SourceCompleteness c);

WorkspaceSessionCatalogSourceStatus build_success_source_status(std::string_view engine, std::uint64_t scanned,
                                                                const CatalogScanMode& mode,
                                                                SourceCompleteness empty_completeness,
                                                                std::optional<std::string> empty_reason);
WorkspaceSessionCatalogSourceStatus build_degraded_source_status(std::string_view engine, std::string_view reason);
WorkspaceSessionCatalogSourceStatus build_claude_source_fact_status(
    const engine::claude_history::ClaudeSessionSourceFactList& list, const CatalogScanMode& mode,
    std::vector<WorkspaceSessionCatalogDiagnostic> extra);

// "<file name>:<first 16 hex digits of the path's SHA-256>"; none for blank.
std::optional<std::string> redacted_physical_locator(std::string_view path);
WorkspaceSessionCatalogDiagnostic unresolved_catalog_entry_to_diagnostic(const WorkspaceSessionCatalogEntry& entry);

// Merged by (engine, source kind) and ordered.
std::vector<WorkspaceSessionCatalogSourceStatus> normalize_source_statuses(
    std::vector<WorkspaceSessionCatalogSourceStatus> statuses);
const WorkspaceSessionCatalogSourceStatus* source_status_for_engine(
    const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses, std::string_view engine);
WorkspaceSessionCatalogEntry decorate_catalog_entry_for_response(
    WorkspaceSessionCatalogEntry entry, const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses);

Result<std::filesystem::path> source_fact_cache_dir(const std::filesystem::path& storage_path, std::string_view engine);

}  // namespace tolvex::session_management
