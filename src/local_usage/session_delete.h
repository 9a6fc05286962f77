#pragma once
// Finding the files of Codex sessions within one workspace, and deleting them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "local_usage/workspace_registry.h"

namespace tolvex::local_usage::session_delete {

enum class WorkspaceStatus { InWorkspace, Elsewhere, Unrecorded };

struct CodexSessionFileInspection {
  std::filesystem::path path;
  std::string file_stem;
  std::set<std::string> session_ids;  // from session_meta and turn_context lines only
  WorkspaceStatus workspace_status = WorkspaceStatus::Unrecorded;
  std::optional<std::string> forked_from_id;  // the thread this one was forked from
  std::optional<std::string> first_meta_id;   // "id" of the first session_meta line's payload
};

struct CodexSessionDeleteBatchResult {
  std::string session_id;
  bool deleted = false;
  std::uint64_t deleted_count = 0;
  std::optional<std::string> error;
};

// Whether a file name (without extension) names the session: equal to the id,
// or ending in "-" and the id when the id is a full UUID.
bool file_stem_names_session(std::string_view stem, std::string_view id);
bool has_invalid_session_id(std::string_view id);

Result<CodexSessionFileInspection> inspect_codex_session_file(const std::filesystem::path& path,
                                                              const std::string& workspace_path);
// inspect_codex_session_file of each file, in order: read in parallel, an
// unchanged file's inspection from the process's cache.
Result<std::vector<CodexSessionFileInspection>> inspect_codex_session_files(
    const std::vector<std::filesystem::path>& files, const std::string& workspace_path);
// codex_session_file_matches_session_id from an inspection.
bool inspection_names_session(const CodexSessionFileInspection& file, std::string_view session_id);
Result<bool> codex_session_file_matches_session_id(const std::filesystem::path& path, const std::string& session_id);
Result<WorkspaceStatus> codex_session_file_matches_workspace(const std::filesystem::path& path,
                                                             const std::string& workspace_path);
Result<std::vector<std::filesystem::path>> collect_matching_codex_session_files(
    const std::string& session_id, const std::string& workspace_path, const std::vector<std::filesystem::path>& roots);

// Removes one file; tests replace it to make a removal fail.
using RemoveFile = std::function<Result<void>(const std::filesystem::path&)>;
Result<void> remove_file(const std::filesystem::path& path);

Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_session_files_batch(
    const std::vector<std::string>& session_ids, const std::string& workspace_path,
    const std::vector<std::filesystem::path>& roots, const RemoveFile& remove = remove_file);

Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_sessions_for_workspace(
    const WorkspaceRegistry& workspaces, const std::string& workspace_id,
    const std::vector<std::string>& session_ids);
Result<std::uint64_t> delete_codex_session_for_workspace(const WorkspaceRegistry& workspaces,
                                                         const std::string& workspace_id, const std::string& session_id);

}  // namespace tolvex::local_usage::session_delete
