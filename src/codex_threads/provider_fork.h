#pragma once
// A Codex thread forked onto another provider: the child's history file (and
// the files of the threads it was forked from, which it only refers to) is
// copied into the selected provider's Codex home, so that provider's
// app-server can resume it; the fork answer is marked with both providers.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_threads/codex_core.h"
#include "codex_threads/session_runtime.h"
#include "core/deadline.h"
#include "core/result.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::codex_threads {

inline constexpr core::NamedTimeout kForkHistoryPoll{"codex_threads.fork_history_poll", std::chrono::milliseconds(100)};
inline constexpr int kForkHistoryAttempts = 10;

// How a provider id becomes a profile and its home; unset: the provider store's.
struct ProviderHomes {
  std::function<Result<vendors::provider_profile::CodexProviderProfile>(const std::optional<std::string>&)> resolve;
  std::function<Result<std::optional<vendors::provider_profile::MaterializedCodexProviderProfile>>(
      const vendors::provider_profile::CodexProviderProfile&)>
      materialize;
};

Result<std::filesystem::path> resolve_codex_home_for_provider(const WorkspaceTable& workspaces,
                                                              const std::string& workspace_id,
                                                              const std::string& provider_profile_id,
                                                              const ProviderHomes& homes = {});
std::vector<std::filesystem::path> codex_session_roots_for_home(const std::filesystem::path& home);
void collect_codex_jsonl_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);
bool codex_history_file_matches_thread(const std::filesystem::path& file, const std::string& thread_id);
std::optional<std::filesystem::path> find_codex_history_file(const std::filesystem::path& home,
                                                             const std::string& thread_id);

// Answers the threads the child descends from whose files went along, nearest
// first (none when nothing was copied).
Result<std::vector<std::string>> copy_native_fork_history_to_selected_provider(
    const WorkspaceTable& workspaces, const std::string& workspace_id, const std::string& child_thread_id,
    const std::string& parent_provider_profile_id, const std::string& selected_provider_profile_id,
    const ProviderHomes& homes = {});

// The selected provider's app-server finds a forked thread's history through
// the threads it descends from, but only once it has loaded them: each is
// resumed there once, oldest first, after the copy.
Status prime_provider_fork_lineage(CodexSessionService& service, const std::string& workspace_id,
                                   const std::string& selected_provider_profile_id,
                                   const std::vector<std::string>& lineage);

nlohmann::json enrich_native_provider_fork_response(nlohmann::json answer, const std::string& child_thread_id,
                                                    const std::string& parent_thread_id,
                                                    const std::string& parent_provider_profile_id,
                                                    const std::string& selected_provider_profile_id);

}  // namespace tolvex::codex_threads
