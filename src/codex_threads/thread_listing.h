#pragma once
// One paged list of a workspace's Codex threads, built from the running
// app-server's own list and the workspace's session logs on disk: helper
// threads hidden, aliases folded together, newest first, paged by an offset
// cursor ("codex-unified:<n>"). A missing source gives what the other has,
// marked in "partialSource".

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_threads/thread_ops.h"
#include "core/deadline.h"
#include "core/result.h"
#include "types/local_usage.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::codex_threads {

inline constexpr std::string_view kUnifiedCursorPrefix = "codex-unified:";
inline constexpr std::uint32_t kDefaultPageSize = 50;
inline constexpr std::uint32_t kMaxPageSize = 200;
inline constexpr std::uint32_t kLivePageLimit = 200;
inline constexpr std::size_t kMaxLivePages = 200;
inline constexpr std::size_t kMaxMergedEntries = 5000;
inline constexpr core::NamedTimeout kLivePageTimeout{"codex_threads.live_page", std::chrono::milliseconds(1500)};
// The whole live part of one call, however many pages it takes.
inline constexpr core::NamedTimeout kLiveListTimeout{"codex_threads.live_list", std::chrono::seconds(5)};
inline constexpr core::NamedTimeout kLocalScanTimeout{"codex_threads.local_scan", std::chrono::seconds(5)};

inline constexpr std::string_view kLiveUnavailable = "live-thread-list-unavailable";
inline constexpr std::string_view kLocalUnavailable = "local-session-scan-unavailable";

nlohmann::json build_unified_codex_cursor(std::uint64_t offset);
// 0 for anything unreadable.
std::uint64_t parse_unified_codex_cursor(const std::optional<std::string>& cursor);
std::optional<nlohmann::json> thread_list_response_next_cursor(const nlohmann::json& response);
std::int64_t thread_entry_timestamp(const nlohmann::json& entry);
bool is_codex_background_helper_text(std::string_view text);
void ensure_thread_entry_workspace_cwd(nlohmann::json& entry, std::string_view workspace_path);
void ensure_thread_entry_unified_identity(nlohmann::json& entry);
std::vector<std::string> codex_session_identifier_candidates(const types::LocalUsageSessionSummary& summary);
std::set<std::string> collect_codex_session_identifiers(const std::vector<types::LocalUsageSessionSummary>& summaries);
std::set<std::string> collect_codex_background_helper_session_identifiers(
    const std::vector<types::LocalUsageSessionSummary>& summaries);
nlohmann::json local_fallback_entry(const types::LocalUsageSessionSummary& summary, std::string_view workspace_path);
// One entry of the merged list, kept in its source's form until it is
// written: most of a long list never reaches a page, so its JSON is never
// built. Either a live entry or the summary whose fallback entry it becomes.
struct MergedThreadEntry {
  nlohmann::json entry;
  const types::LocalUsageSessionSummary* summary = nullptr;
  // A live entry among the workspace's own sessions: it gets the folder.
  bool known = false;
};
// The entry as the page carries it; the summaries the list was merged from
// must still be alive.
nlohmann::json merged_thread_entry_json(MergedThreadEntry slot, std::string_view workspace_path);
std::vector<MergedThreadEntry> merge_unified_codex_thread_slots(
    std::vector<nlohmann::json> live, const std::vector<types::LocalUsageSessionSummary>& summaries,
    const std::set<std::string>& known_identifiers, std::string_view workspace_path, std::size_t limit);
// The same, every entry written.
std::vector<nlohmann::json> merge_unified_codex_thread_entries(
    std::vector<nlohmann::json> live, const std::vector<types::LocalUsageSessionSummary>& summaries,
    const std::set<std::string>& known_identifiers, std::string_view workspace_path, std::size_t limit);
nlohmann::json build_unified_codex_thread_response(std::vector<nlohmann::json> entries,
                                                   std::optional<nlohmann::json> next_cursor,
                                                   std::optional<std::string_view> partial_source);

void cache_workspace_session_identifiers(const std::string& workspace_id, std::set<std::string> identifiers);
std::set<std::string> read_cached_workspace_session_identifiers(const std::string& workspace_id);

void apply_thread_entry_folder_assignments(std::vector<nlohmann::json>& entries,
                                           const std::map<std::string, std::string>& folders);
// Each entry's binding in the order the thread's commands look it up.
void apply_thread_entry_provider_bindings(
    std::vector<nlohmann::json>& entries, std::string_view workspace_id,
    const std::map<std::string, vendors::provider_profile::CodexProviderBinding>& bindings);

// The two sources and the catalog, as the page builder reaches them.
struct ThreadPageSources {
  // The workspace's folder, or "workspace not found".
  std::function<Result<std::string>(const std::string& workspace_id)> workspace_path;
  // Whether a session runs for the workspace.
  std::function<bool(const std::string& workspace_id)> has_session;
  // One "thread/list" request with its bound.
  std::function<Result<nlohmann::json>(const std::string& workspace_id, const std::optional<std::string>& cursor,
                                       std::uint32_t limit, core::Duration timeout)>
      list_live;
  // The workspace's session summaries from disk.
  std::function<Result<std::vector<types::LocalUsageSessionSummary>>(const std::string& workspace_id)> scan_local;
  std::function<Result<std::map<std::string, std::string>>(const std::string& workspace_id)> folder_assignments;
  std::function<Result<std::map<std::string, vendors::provider_profile::CodexProviderBinding>>(
      const std::string& workspace_id)>
      provider_bindings;
};

Result<nlohmann::json> build_unified_codex_thread_page(const ThreadPageSources& sources,
                                                       const std::string& workspace_id,
                                                       const std::optional<std::string>& cursor,
                                                       std::optional<std::uint32_t> limit);

}  // namespace tolvex::codex_threads
