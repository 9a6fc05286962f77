/*
 * Declares the rewind in two layers: a call that takes a workspace id and validates the request,
 * and a call that works directly on a path and its roots. The smaller functions are the steps of
 * the second one, which locate the cut, collect the source's ids and replace them.
 */
#pragma once
// The on-disk half of a Codex rewind: the child thread gets a new session
// file holding the source's lines before the target user turn (ids rewritten
// to the child's), then the child's earlier files and the source's go.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "local_usage/workspace_registry.h"
#include "local_usage/session_delete.h"

namespace tolvex::local_usage::codex_rewind {

// A count of 0 can still be a success: the source stays when forks depend on it.
struct CodexRewindCommitResult {
  std::uint64_t deleted_count = 0;  // source files deleted
};

struct RewindRequest {
  std::string source_session_id;
  std::string target_session_id;
  // Zero-based position of the first turn to drop, so 2 keeps two turns. The workspace call
  // refuses the default 0.
  std::uint32_t target_user_turn_index = 0;
  // Takes precedence over the index when a user record in the log carries this id.
  std::optional<std::string> target_user_message_id;
  // Number of user turns the caller knows of. If the log has more, the index is counted within the
  // last ones; absent or 0 means no shift.
  std::optional<std::uint32_t> local_user_message_count;
};

bool has_invalid_session_id_path_chars(std::string_view id);
std::pair<std::uint64_t, std::string> source_file_sort_key(const std::filesystem::path& path);
Result<std::size_t> resolve_codex_rewind_boundary_line(const std::vector<std::string>& lines, std::uint32_t index,
                                                       const std::optional<std::string>& message_id,
                                                       const std::optional<std::uint32_t>& local_count,
                                                       const std::string& source_session_id);
std::string extract_user_message_text_from_payload(const nlohmann::json& payload);
std::string normalize_user_message_text(std::string_view text);
std::vector<std::string> extract_user_message_ids(const nlohmann::json& line);
void collect_known_session_aliases(const nlohmann::json& line, std::set<std::string>& aliases);
// Changes the value in place; the aliases must already include the ids the line itself declares.
void rewrite_codex_session_identifiers(nlohmann::json& line, const std::set<std::string>& aliases,
                                       const std::string& target);
std::string build_cross_platform_session_file_component(const std::string& id);

// Does its file work on the calling thread and uses the ids as given, without trimming or checking
// them. The remover can be replaced, and it handles both the child's earlier files and the source
// files.
Result<CodexRewindCommitResult> commit_codex_rewind(const std::string& workspace_path,
                                                    const std::vector<std::filesystem::path>& roots,
                                                    const RewindRequest& request,
                                                    const session_delete::RemoveFile& remove = session_delete::remove_file);

// Takes the request by value because it normalises the ids before use.
Result<CodexRewindCommitResult> commit_codex_rewind_for_workspace(const WorkspaceRegistry& workspaces,
                                                                  const std::string& workspace_id, RewindRequest request);

}  // namespace tolvex::local_usage::codex_rewind
