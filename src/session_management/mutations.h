#pragma once
// Changes to sessions the catalog lists: archive, unarchive, delete and
// filing into folders. Each requested id is resolved among the scope's
// entries to its owner workspace; every owner's metadata file is changed once,
// under its lock, and every id gets its own result.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "session_management/catalog_build.h"
#include "session_management/records.h"

namespace tolvex::session_management {

struct WorkspaceSessionMutationTarget {
  std::string session_id;  // as requested
  std::string stable_key;
  std::vector<std::string> lookup_keys;
  std::string owner_workspace_id;
  std::string owner_workspace_path;
  std::string raw_session_id;
  std::string engine;
  std::optional<std::string> provider_profile_id;
  std::optional<std::string> delete_mode;
  bool exists_on_disk = false;
  std::optional<std::string> physical_path;  // the session's own file, where the catalog found it
};

std::optional<WorkspaceSessionMutationTarget> resolve_session_mutation_target(
    const std::vector<WorkspaceSessionCatalogEntry>& entries, const WorkspacesById& workspaces,
    const std::string& session_id);
std::string unresolved_session_mutation_message(const std::string& session_id,
                                                const std::vector<WorkspaceSessionCatalogEntry>& entries);
bool should_settle_delete_as_success(std::string_view error);
// Archive marks, folder assignments and auto-session marks under every
// lookup key; provider bindings stay.
void remove_catalog_metadata_for_target(WorkspaceSessionCatalogMetadata& m, const WorkspaceSessionMutationTarget& t);

using BatchResults = std::vector<WorkspaceSessionBatchMutationResult>;

Result<BatchResults> archive_workspace_sessions_core(const CatalogContext& context, const std::string& workspace_id,
                                                     const std::vector<std::string>& session_ids);
// An unarchive of a Codex thread that Codex could not bring back from its
// own archive (no Codex, an app-server that did not start, a refusal, no
// answer in time) while its rollout is still there: the session stays
// archived, answered with this code and text followed by Codex's reason.
inline constexpr std::string_view kCodexStillArchivedCode = "CODEX_STILL_ARCHIVED";
inline constexpr std::string_view kCodexStillArchivedText = "Codex still keeps this session archived: ";
Result<BatchResults> unarchive_workspace_sessions_core(const CatalogContext& context, const std::string& workspace_id,
                                                       const std::vector<std::string>& session_ids);
Result<WorkspaceSessionArchiveEvidence> list_workspace_session_archive_evidence_core(const CatalogContext& context,
                                                                                     const std::string& workspace_id);
std::vector<std::string> archive_evidence_keys_for_metadata_key(std::string_view key);
Result<BatchResults> delete_workspace_sessions_core(const CatalogContext& context, const std::string& workspace_id,
                                                    const std::vector<std::string>& session_ids);
Result<WorkspaceSessionAssignmentResponse> assign_workspace_session_folder_core(
    const CatalogContext& context, const std::string& workspace_id, const std::string& session_id,
    const std::optional<std::string>& folder_id);
Result<BatchResults> assign_workspace_session_folders_core(const CatalogContext& context,
                                                           const std::string& workspace_id,
                                                           const std::vector<std::string>& session_ids,
                                                           const std::optional<std::string>& folder_id);

}  // namespace tolvex::session_management
