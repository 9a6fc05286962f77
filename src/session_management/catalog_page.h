#pragma once
// Turning a list of catalog entries into one page: filters, catalog order,
// limits and stable cursors, and the totals of the projection summary. Pure
// functions over lists in memory.
//
//   auto mode = build_catalog_scan_mode(query, cursor, limit);   // before reading sources
//   auto page = build_catalog_page(std::move(entries), query, cursor, limit, partial, statuses);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session_management/catalog_records.h"

namespace tolvex::session_management {

enum class StatusFilter : std::uint8_t { Active, Archived, All };
StatusFilter parse_status_filter(const std::optional<std::string>& status);
std::string_view status_filter_name(StatusFilter filter);

std::string catalog_query_fingerprint(const WorkspaceSessionCatalogQuery& query);

struct OffsetCursor {
  std::uint64_t offset = 0;
};
using CatalogCursorState = std::variant<OffsetCursor, SessionCatalogStableCursor>;
// Never fails: whatever cannot be read is offset 0.
CatalogCursorState parse_catalog_cursor_state(const std::optional<std::string>& cursor);
std::string build_catalog_stable_cursor(const WorkspaceSessionCatalogEntry& entry,
                                        const WorkspaceSessionCatalogQuery& query, std::uint64_t offset_hint);

// How many sessions each source must deliver: none (read whole), or a target.
struct CatalogScanMode {
  std::optional<std::uint64_t> target;  // none: Full
  bool full() const { return !target; }
  static CatalogScanMode Full() { return {}; }
  static CatalogScanMode Bounded(std::uint64_t n) { return {n}; }
  bool operator==(const CatalogScanMode&) const = default;
};
CatalogScanMode build_catalog_scan_mode(const WorkspaceSessionCatalogQuery& query,
                                        const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit);
std::uint32_t effective_catalog_limit(std::optional<std::uint32_t> limit);

// ---- entries ----
std::string build_catalog_entry_stable_key(const WorkspaceSessionCatalogEntry& entry);
std::optional<std::string> build_source_label(const std::optional<std::string>& source,
                                              const std::optional<std::string>& provider);
bool entry_matches_engine_and_keyword(const WorkspaceSessionCatalogEntry& entry,
                                      const std::optional<std::string>& engine,
                                      const std::optional<std::string>& keyword);
bool entry_matches_query(const WorkspaceSessionCatalogEntry& entry, const WorkspaceSessionCatalogQuery& query);
// The one engine a query keeps, as entries name it; none when it keeps every engine.
std::optional<std::string> query_engine(const WorkspaceSessionCatalogQuery& query);
bool is_hidden_auto_session(const WorkspaceSessionCatalogEntry& entry);

struct CatalogCountSummary {
  std::uint64_t active = 0, archived = 0, all = 0, filtered = 0;
};
CatalogCountSummary build_catalog_count_summary(const std::vector<WorkspaceSessionCatalogEntry>& entries,
                                                const WorkspaceSessionCatalogQuery& query);

// ---- folders of entries ----
// A session without a folder of its own shows in its parent session's folder;
// a system-auto mark puts it in the virtual folder whatever it is assigned to.
std::map<std::string, std::optional<std::string>> build_catalog_effective_folder_id_by_session_id(
    const std::vector<WorkspaceSessionCatalogEntry>& entries);
std::vector<WorkspaceSessionCatalogEntry> filter_catalog_entries_by_folder(
    std::vector<WorkspaceSessionCatalogEntry> entries, const std::optional<std::string>& folder);
struct CatalogFolderCountSummary {
  std::map<std::string, std::uint64_t> by_folder;
  std::uint64_t unassigned = 0;
};
CatalogFolderCountSummary build_catalog_folder_count_summary(const std::vector<WorkspaceSessionCatalogEntry>& entries);

// ---- lists ----
std::vector<std::string> normalize_partial_sources(const std::vector<std::string>& names);
std::optional<std::string> join_partial_sources(const std::vector<std::string>& names);
void apply_children_counts(std::vector<WorkspaceSessionCatalogEntry>& entries);

// Catalog order: newest first, then session id, workspace id, stable key.
bool catalog_order_less(const WorkspaceSessionCatalogEntry& a, const WorkspaceSessionCatalogEntry& b);

WorkspaceSessionCatalogPage build_catalog_page(std::vector<WorkspaceSessionCatalogEntry> entries,
                                               const WorkspaceSessionCatalogQuery& query,
                                               const std::optional<std::string>& cursor,
                                               std::optional<std::uint32_t> limit,
                                               std::optional<std::string> partial_source,
                                               std::vector<WorkspaceSessionCatalogSourceStatus> statuses);

}  // namespace tolvex::session_management
