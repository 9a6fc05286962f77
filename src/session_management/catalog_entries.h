/*
 * Declares the row builders, the metadata lookups and the attribution functions that turn session
 * sources into catalog rows. A caller builds rows per source, settles their owner, and adds the
 * orphan rows last. Attribution results travel as SessionCatalogAttribution values, so a caller
 * can inspect one before writing it into a row. The metadata and workspace maps are passed in by
 * const reference and keyed by workspace id.
 */
#pragma once
// Catalog rows from each session source, finished with the owner
// workspace's metadata, and the decision which workspace owns a session.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session_management/catalog_records.h"
#include "types/local_usage.h"
#include "types/workspace.h"

namespace tolvex::engine::claude_history {
// Declared only, to keep the engines' history headers out of this one; code that creates or reads
// these types has to include their own headers.
struct ClaudeSessionSourceFact;
struct ClaudeSessionAttributionScope;
}  // namespace tolvex::engine::claude_history
namespace tolvex::engine::gemini_history {
struct GeminiSessionSummary;
}
namespace tolvex::engine::opencode {
struct OpenCodeSessionEntry;
}

namespace tolvex::session_management {

using WorkspacesById = std::map<std::string, types::WorkspaceEntry>;
using MetadataByWorkspace = std::map<std::string, WorkspaceSessionCatalogMetadata>;

// Sorted and without repeats; meant for the three metadata maps keyed by session.
std::vector<std::string> catalog_metadata_lookup_keys_for_entry(const WorkspaceSessionCatalogEntry& entry);
std::optional<std::int64_t> archived_at_for_session(const WorkspaceSessionCatalogMetadata& metadata,
                                                    std::string_view workspace_id, std::string_view session_id);
void mark_entry_as_existing_on_disk(WorkspaceSessionCatalogEntry& entry);
void apply_codex_provider_home_binding_fallback(WorkspaceSessionCatalogEntry& entry);
// For rows whose session was found in a source, since it marks the row as existing on disk.
WorkspaceSessionCatalogEntry finalize_existing_catalog_entry(WorkspaceSessionCatalogEntry entry,
                                                             const MetadataByWorkspace& metadata);

WorkspaceSessionCatalogEntry codex_catalog_entry(const types::LocalUsageSessionSummary& summary,
                                                 const types::WorkspaceEntry& workspace,
                                                 const MetadataByWorkspace& metadata);
WorkspaceSessionCatalogEntry build_global_codex_catalog_entry(const types::LocalUsageSessionSummary& summary,
                                                              const WorkspacesById& workspaces,
                                                              const MetadataByWorkspace& metadata);
// The caller has to finalize the row itself, preferably after the owner is settled, as folder and
// mark depend on the workspace.
WorkspaceSessionCatalogEntry build_claude_catalog_entry_from_fact(
    const engine::claude_history::ClaudeSessionSourceFact& fact, const types::WorkspaceEntry& workspace,
    const WorkspaceSessionCatalogMetadata* metadata);
WorkspaceSessionCatalogEntry gemini_catalog_entry(const engine::gemini_history::GeminiSessionSummary& summary,
                                                  const types::WorkspaceEntry& workspace,
                                                  const MetadataByWorkspace& metadata);
WorkspaceSessionCatalogEntry opencode_catalog_entry(const engine::opencode::OpenCodeSessionEntry& row,
                                                    const types::WorkspaceEntry& workspace,
                                                    const MetadataByWorkspace& metadata);
// One "Missing session" row per session that a scope workspace's metadata
// names and no source listed, unless that engine's source was not read whole.
void push_orphan_entries_for_scope(std::vector<WorkspaceSessionCatalogEntry>& entries,
                                   const std::vector<types::WorkspaceEntry>& scope, const MetadataByWorkspace& metadata,
                                   const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses);

// ---- attribution ----
struct SessionCatalogAttribution {
  // Set for "strict-match" and "inferred-related", none for "unassigned"; owner_label goes along
  // with it.
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_label;
  std::string status;  // "strict-match", "inferred-related", "unassigned"
  // "high", "medium" or "low"; "unassigned" comes with "low".
  std::optional<std::string> confidence;
  // A short code for the test that decided, such as "cwd-exact" or "shared-git-root".
  std::optional<std::string> reason;
};
// Only computes; the row changes through one of the two apply functions below.
SessionCatalogAttribution resolve_catalog_entry_attribution(const WorkspacesById& workspaces,
                                                            const WorkspaceSessionCatalogEntry& entry);
void apply_attribution_to_entry(WorkspaceSessionCatalogEntry& entry, const SessionCatalogAttribution& attribution);
// Computes the attribution itself, moves the row to a strict owner and reads the archive time
// again. It leaves the folder and the auto-session mark alone, so finalize afterwards.
void apply_strict_attribution_owner(WorkspaceSessionCatalogEntry& entry, const WorkspacesById& workspaces,
                                    const MetadataByWorkspace& metadata);
bool is_same_workspace_family(const types::WorkspaceEntry& a, const types::WorkspaceEntry& b);
// The target need not own the session, and the result names the target as owner_id all the same.
std::optional<SessionCatalogAttribution> infer_related_attribution_for_workspace(
    const WorkspacesById& workspaces, const types::WorkspaceEntry& target, const WorkspaceSessionCatalogEntry& entry);
// Holds at least the workspace path, followed by the git root if that differs.
std::vector<engine::claude_history::ClaudeSessionAttributionScope> build_claude_attribution_scopes(
    const types::WorkspaceEntry& workspace);

}  // namespace tolvex::session_management
