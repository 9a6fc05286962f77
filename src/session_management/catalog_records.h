/*
 * Holds the plain value types that carry a catalog listing from request to answer. A query selects
 * entries, a page returns them with the state of each source, and its next_cursor leads to the
 * following page; the stable cursor holds the sort fields of a row plus a fingerprint of the
 * query. Source statuses, with their diagnostics and cache counters, are shared by the page, the
 * projection summary and the archive evidence. The enum names and record declarations come last,
 * outside the namespace, because they specialize templates of tolvex::types.
 */
#pragma once
// The catalog's listing records: one row per session, the page, the source
// states, the query and the cursor. Field tables live in catalog_records.cpp.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session_management/records.h"
#include "types/settings_enums.h"

namespace tolvex::session_management {

inline constexpr std::string_view kGlobalUnassignedWorkspaceId = "__global_unassigned__";

// The order is tied to the names array in EnumTraits below: AuthoritativeEmpty has value 1 and its
// text is names[1]. Add or move an enumerator in both places together.
enum class SourceCompleteness : std::uint8_t { Complete, AuthoritativeEmpty, Partial, Degraded, UncertainEmpty };

struct WorkspaceSessionCatalogDiagnostic {
  std::string engine;
  std::string code;
  std::string reason;
  std::optional<std::string> session_id;
  std::optional<std::string> physical_locator;
  std::optional<std::string> cwd;
  std::optional<std::uint64_t> candidate_count;
  // Needed by the defaulted comparison of the source status, which compares its diagnostics
  // vector; without it that operator would be deleted.
  bool operator==(const WorkspaceSessionCatalogDiagnostic&) const = default;
};

struct WorkspaceSessionSourceCacheMetrics {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t stale = 0;
  std::uint64_t rebuilds = 0;
  std::uint64_t failures = 0;
  bool operator==(const WorkspaceSessionSourceCacheMetrics&) const = default;
};

struct WorkspaceSessionCatalogSourceStatus {
  std::string engine;
  std::optional<std::string> source_kind;
  // Starts as Complete, so code that builds a status for a source read only in part has to set
  // this itself.
  SourceCompleteness completeness = SourceCompleteness::Complete;
  std::optional<std::string> reason;
  std::optional<std::uint64_t> scanned_candidates;
  std::optional<std::uint64_t> skipped_candidates;
  std::optional<bool> scan_cap_reached;
  std::vector<WorkspaceSessionCatalogDiagnostic> diagnostics;
  std::optional<WorkspaceSessionSourceCacheMetrics> cache;
  bool operator==(const WorkspaceSessionCatalogSourceStatus&) const = default;
};

struct WorkspaceSessionCatalogEntry {
  std::string session_id;
  std::optional<std::string> stable_session_key;
  std::optional<std::string> canonical_session_id;
  std::optional<std::string> parent_session_id;
  std::string workspace_id;
  std::optional<std::string> workspace_label;
  std::string engine;
  std::string title;
  std::int64_t updated_at = 0;
  // None means not archived, which a time of 0 could not express without being mistaken for a real
  // one.
  std::optional<std::int64_t> archived_at;
  std::string thread_kind = "native";
  std::optional<std::string> source;
  std::optional<std::string> source_label;
  std::optional<std::string> provider_profile_id;
  std::optional<std::string> provider_profile_source;
  std::optional<std::string> provider_profile_name;
  std::optional<std::string> provider_availability;
  // Optional here, unlike in the source status, so a row that was never given a state does not
  // pass for Complete.
  std::optional<SourceCompleteness> source_completeness;
  std::optional<std::string> source_status_reason;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> cwd;
  std::optional<std::string> attribution_status;
  std::optional<std::string> attribution_reason;
  std::optional<std::string> attribution_confidence;
  std::optional<std::string> matched_workspace_id;
  std::optional<std::string> matched_workspace_label;
  // The entry's own folder, not always the one it shows in. With none here and a parent_session_id
  // whose session sits in folder "f1", the entry shows in "f1";
  // build_catalog_effective_folder_id_by_session_id gives that resolved view.
  std::optional<std::string> folder_id;
  std::optional<AutoSessionMetadata> auto_session;
  bool exists_on_disk = false;
  std::optional<std::string> inconsistency_code;
  std::optional<std::string> delete_mode;
  std::optional<std::string> physical_path;
  std::optional<std::uint64_t> children_count;
  // Compares all members, not identity: two rows for the same session that differ only in
  // children_count are unequal.
  bool operator==(const WorkspaceSessionCatalogEntry&) const = default;
};

struct WorkspaceSessionCatalogQuery {
  std::optional<std::string> keyword;
  std::optional<std::string> engine;
  std::optional<std::string> status;
  std::optional<std::string> folder_id;
  std::optional<types::WorkspaceSessionAttributionMode> session_attribution_mode;
};

struct WorkspaceSessionCatalogPage {
  std::vector<WorkspaceSessionCatalogEntry> data;
  std::optional<std::string> next_cursor;
  std::optional<std::uint32_t> requested_limit;
  // A page built without setting this reports 50, whatever requested_limit holds, so the builder
  // must write the limit it really used.
  std::uint32_t effective_limit = 50;
  bool limit_capped = false;
  std::optional<std::string> partial_source;
  std::vector<WorkspaceSessionCatalogSourceStatus> source_statuses;
};

enum class ProjectionScopeKind : std::uint8_t { Project, Worktree };

struct WorkspaceSessionProjectionSummary {
  ProjectionScopeKind scope_kind = ProjectionScopeKind::Project;
  std::vector<std::string> owner_workspace_ids;
  std::uint64_t active_total = 0;
  std::uint64_t archived_total = 0;
  std::uint64_t all_total = 0;
  std::uint64_t filtered_total = 0;
  std::map<std::string, std::uint64_t> folder_counts_by_id;
  std::uint64_t unassigned_folder_count = 0;
  std::vector<std::string> partial_sources;
  std::vector<WorkspaceSessionCatalogSourceStatus> source_statuses;
};

struct WorkspaceSessionArchiveEvidence {
  std::map<std::string, std::int64_t> archived_at_by_session_id;
  std::optional<std::string> partial_source;
  std::vector<WorkspaceSessionCatalogSourceStatus> source_statuses;
};

// The row fields follow the tie-breaks of catalog_order_less: updated_at, session_id,
// workspace_id, then the stable key. A change to that order needs a matching change here, or a
// cursor could no longer place its row among the sorted entries.
struct SessionCatalogStableCursor {
  std::uint8_t version = 1;
  std::int64_t updated_at = 0;
  std::string session_id;
  std::string workspace_id;
  std::optional<std::string> stable_session_key;
  std::string query_fingerprint;
  std::uint64_t offset_hint = 0;
  bool operator==(const SessionCatalogStableCursor&) const = default;
};

// Differs from the query in two members: status and session_attribution_mode are plain strings, so
// they have no none state. A query that leaves status unset must still be given some text here.
struct CursorQueryFingerprint {
  std::optional<std::string> keyword;
  std::optional<std::string> engine;
  std::string status;
  std::optional<std::string> folder_id;
  std::string session_attribution_mode;
};

}  // namespace tolvex::session_management

// The array size is written out, so a sixth enumerator without a name would still compile, and a
// size raised without a new text would leave an empty name at the end.
template <>
struct tolvex::types::EnumTraits<tolvex::session_management::SourceCompleteness> {
  static constexpr std::array<std::string_view, 5> names{"complete", "authoritative_empty", "partial", "degraded",
                                                         "uncertain_empty"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::session_management::ProjectionScopeKind> {
  static constexpr std::array<std::string_view, 2> names{"project", "worktree"};
};

// Stands after the namespace closes, once the types are complete. A new record needs a line here
// and a schema() definition in catalog_records.cpp.
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionSourceCacheMetrics);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogSourceStatus);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogEntry);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogQuery);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogPage);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionProjectionSummary);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionArchiveEvidence);
TOLVEX_DECLARE_RECORD(tolvex::session_management::SessionCatalogStableCursor);
TOLVEX_DECLARE_RECORD(tolvex::session_management::CursorQueryFingerprint);
