/*
 * Selects, orders and cuts catalog rows into pages and computes the counts shown beside them.
 * build_catalog_page drops hidden and unmatched rows, narrows by folder, sorts, finds the start
 * from the cursor and writes the next cursor from the last row it returns. That cursor holds a
 * fingerprint of the query, so it continues only the query that made it. build_catalog_scan_mode
 * reads the same cursor and limit beforehand to tell how many rows the sources must supply. The
 * text filters are trimmed and lower-cased before any comparison, and no state is kept between
 * calls.
 */
#include "session_management/catalog_page.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "core/crypto.h"
#include "core/unicode.h"
#include "session_management/folders.h"
#include "session_management/source_status.h"
#include "types/json_io.h"

namespace tolvex::session_management {

namespace {

constexpr std::uint32_t kDefaultCatalogLimit = 50;
constexpr std::uint32_t kMaxCatalogLimit = 9999;
constexpr std::string_view kStablePrefix = "stable:";
constexpr std::string_view kOffsetPrefix = "offset:";

// Touches A to Z only, so the result does not depend on the locale and other bytes of UTF-8 text
// pass unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Trimmed and ASCII-lower-cased; none when blank.
std::optional<std::string> fingerprint_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return lower_ascii(trimmed);
}

// Trimmed and Unicode-lower-cased; none when blank.
std::optional<std::string> filter_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return unicode::to_lower(trimmed);
}

// None means no folder filter, which "__all__" also asks for. Letter case is kept, since folder
// ids are compared exactly.
std::optional<std::string> folder_filter(const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  auto trimmed = unicode::trim(*folder);
  if (trimmed.empty() || trimmed == "__all__") return std::nullopt;
  return std::string(trimmed);
}

bool workspace_only(const WorkspaceSessionCatalogQuery& query) {
  return query.session_attribution_mode == types::WorkspaceSessionAttributionMode::WorkspaceOnly;
}

// Anything but a whole decimal number starts from the beginning: "+12" gives 12, while "12x", "-5"
// and a value too large for 64 bits give 0.
std::uint64_t parse_cursor_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The offset comes from a cursor the client sends, so a huge one must stop at the maximum instead
// of wrapping round to a tiny row count.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string entry_stable_key_or_built(const WorkspaceSessionCatalogEntry& e) {
  return e.stable_session_key ? *e.stable_session_key : build_catalog_entry_stable_key(e);
}

// keyword must already be lower-cased; only the row's text is lowered here.
bool contains_lowered(const std::optional<std::string>& text, const std::string& keyword) {
  return text && unicode::to_lower(*text).find(keyword) != std::string::npos;
}

// The row's own folder decides first, then the parent's, up the chain. Example: a child without
// folder whose parent is in f1 gets f1. The result is by session id, so rows that share an id
// share the folder.
std::optional<std::string> resolve_effective_folder(
    const WorkspaceSessionCatalogEntry& entry, const std::map<std::string, const WorkspaceSessionCatalogEntry*>& by_id,
    std::map<std::string, std::optional<std::string>>& memo, std::set<std::string>& visiting) {
  if (auto it = memo.find(entry.session_id); it != memo.end()) return it->second;
  std::optional<std::string> folder;
  // Comes before folder_id, so a system session stays in its folder whatever was assigned to it.
  if (entry.auto_session && entry.auto_session->visibility == AutoSessionVisibility::SystemAuto) {
    folder = std::string(kSystemAutoFolderId);
  } else if (entry.folder_id && !unicode::trim(*entry.folder_id).empty()) {
    folder = std::string(unicode::trim(*entry.folder_id));
  } else if (!visiting.contains(entry.session_id)) {
    // The ids on the current path stop a loop: if a is the parent of b and b of a, the second
    // visit to a finds it here and yields no folder instead of recursing for ever.
    visiting.insert(entry.session_id);
    if (entry.parent_session_id && !unicode::trim(*entry.parent_session_id).empty())
      if (auto parent = by_id.find(*entry.parent_session_id); parent != by_id.end())
        folder = resolve_effective_folder(*parent->second, by_id, memo, visiting);
    visiting.erase(entry.session_id);
  }
  // Stores "no folder" as well, so long chains are walked once.
  memo[entry.session_id] = folder;
  return folder;
}

}  // namespace

// Unknown or blank text falls back to active, so a misspelt filter does not reveal archived
// sessions.
StatusFilter parse_status_filter(const std::optional<std::string>& status) {
  if (!status) return StatusFilter::Active;
  auto text = lower_ascii(unicode::trim(*status));
  if (text == "archived") return StatusFilter::Archived;
  if (text == "all") return StatusFilter::All;
  return StatusFilter::Active;
}

std::string_view status_filter_name(StatusFilter filter) {
  switch (filter) {
    case StatusFilter::Archived: return "archived";
    case StatusFilter::All: return "all";
    case StatusFilter::Active: break;
  }
  return "active";
}

// Written from normalized values, so " Claude " and "claude" as engine give the same text. The
// limit is not part of it: a client may change the page size between pages and keep its cursor.
std::string catalog_query_fingerprint(const WorkspaceSessionCatalogQuery& query) {
  CursorQueryFingerprint fp{.keyword = fingerprint_text(query.keyword),
                            .engine = fingerprint_text(query.engine),
                            .status = std::string(status_filter_name(parse_status_filter(query.status))),
                            .folder_id = folder_filter(query.folder_id),
                            .session_attribution_mode = workspace_only(query) ? "workspace-only" : "related"};
  return types::to_answer_form(fp);
}

// Accepts a stable cursor, "offset:100" or a plain "100". Nothing fails here: whatever cannot be
// read becomes a default offset cursor.
CatalogCursorState parse_catalog_cursor_state(const std::optional<std::string>& cursor) {
  if (!cursor) return OffsetCursor{};
  auto text = unicode::trim(*cursor);
  if (text.empty()) return OffsetCursor{};
  if (text.starts_with(kOffsetPrefix)) return OffsetCursor{parse_cursor_number(text.substr(kOffsetPrefix.size()))};
  if (text.starts_with(kStablePrefix)) {
    auto body = text.substr(kStablePrefix.size());
    // Padding is refused before decoding; the cursors this program writes go without it.
    if (body.find('=') != std::string_view::npos) return OffsetCursor{};
    auto bytes = crypto::base64url_decode(body);
    if (!bytes) return OffsetCursor{};
    auto record = types::record_from_json_text<SessionCatalogStableCursor>(*bytes);
    // Raise the version on both sides when the record's meaning changes; a cursor of another
    // version is then ignored rather than misread.
    if (!record || record->version != 1) return OffsetCursor{};
    return *record;
  }
  return OffsetCursor{parse_cursor_number(text)};
}

// Stores the sort fields of the last row shown, so the next page can be found by comparison.
// offset_hint only helps build_catalog_scan_mode estimate how far to read.
std::string build_catalog_stable_cursor(const WorkspaceSessionCatalogEntry& entry,
                                        const WorkspaceSessionCatalogQuery& query, std::uint64_t offset_hint) {
  SessionCatalogStableCursor cursor{.version = 1,
                                    .updated_at = entry.updated_at,
                                    .session_id = entry.session_id,
                                    .workspace_id = entry.workspace_id,
                                    .stable_session_key = entry.stable_session_key,
                                    .query_fingerprint = catalog_query_fingerprint(query),
                                    .offset_hint = offset_hint};
  return std::string(kStablePrefix) + crypto::base64url_encode(types::to_answer_form(cursor));
}

// 0 becomes 1, so a page can always move forward, and 20000 becomes 9999.
std::uint32_t effective_catalog_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultCatalogLimit;
  return std::clamp<std::uint32_t>(*limit, 1, kMaxCatalogLimit);
}

// A keyword, a folder or the archived status may reject any number of recent rows, so no bound on
// the rows read could promise a full page. In those cases everything is read.
CatalogScanMode build_catalog_scan_mode(const WorkspaceSessionCatalogQuery& query,
                                        const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit) {
  if (query.keyword && !unicode::trim(*query.keyword).empty()) return CatalogScanMode::Full();
  if (folder_filter(query.folder_id)) return CatalogScanMode::Full();
  if (parse_status_filter(query.status) == StatusFilter::Archived) return CatalogScanMode::Full();
  auto state = parse_catalog_cursor_state(cursor);
  std::uint64_t offset = std::holds_alternative<OffsetCursor>(state)
                             ? std::get<OffsetCursor>(state).offset
                             : std::get<SessionCatalogStableCursor>(state).offset_hint;
  // The extra row shows whether another page follows. The first page with no limit asks for 0 + 50
  // + 1 = 51 rows; with an offset_hint of 50 the next asks for 101.
  return CatalogScanMode::Bounded(saturating_add(saturating_add(offset, effective_catalog_limit(limit)), 1));
}

// Has the form engine:workspace:raw id, for example "claude:w1:abc" for session "claude:abc" in
// w1. Without a canonical id the full session id takes its place. Metadata is stored under such
// keys, so a change of form would lose what is saved.
std::string build_catalog_entry_stable_key(const WorkspaceSessionCatalogEntry& entry) {
  std::string key = lower_ascii(unicode::trim(entry.engine));
  key += ':';
  key += entry.workspace_id;
  key += ':';
  if (entry.canonical_session_id && !unicode::trim(*entry.canonical_session_id).empty())
    key += unicode::trim(*entry.canonical_session_id);
  else
    key += unicode::trim(entry.session_id);
  return key;
}

// With both parts the label is "source/provider"; with one it is that part alone, without a slash,
// and with neither it is none.
std::optional<std::string> build_source_label(const std::optional<std::string>& source,
                                              const std::optional<std::string>& provider) {
  auto s = unicode::trimmed_or_none(source);
  auto p = unicode::trimmed_or_none(provider);
  if (s && p) return *s + "/" + *p;
  return s ? s : p;
}

// Both filters must come from filter_text, as the engine is compared exactly and the keyword is
// expected in lower case. The engine has to match in full, the keyword anywhere in one of five
// fields.
bool entry_matches_engine_and_keyword(const WorkspaceSessionCatalogEntry& entry,
                                      const std::optional<std::string>& engine,
                                      const std::optional<std::string>& keyword) {
  if (engine && entry.engine != *engine) return false;
  if (!keyword) return true;
  return contains_lowered(entry.title, *keyword) || contains_lowered(entry.session_id, *keyword) ||
         contains_lowered(entry.source, *keyword) || contains_lowered(entry.source_label, *keyword) ||
         contains_lowered(entry.workspace_label, *keyword);
}

bool is_hidden_auto_session(const WorkspaceSessionCatalogEntry& entry) {
  return entry.auto_session && entry.auto_session->visibility == AutoSessionVisibility::Hidden;
}

namespace {
bool passes_status(const WorkspaceSessionCatalogEntry& e, StatusFilter filter) {
  switch (filter) {
    // A missing session has no file, so its row does not pass as active; it shows up under "all",
    // or under "archived" if it has an archive time.
    case StatusFilter::Active: return e.exists_on_disk && !e.archived_at;
    case StatusFilter::Archived: return e.archived_at.has_value();
    case StatusFilter::All: return true;
  }
  return true;
}
}  // namespace

bool entry_matches_query(const WorkspaceSessionCatalogEntry& entry, const WorkspaceSessionCatalogQuery& query) {
  if (!entry_matches_engine_and_keyword(entry, filter_text(query.engine), filter_text(query.keyword))) return false;
  return passes_status(entry, parse_status_filter(query.status));
}

std::optional<std::string> query_engine(const WorkspaceSessionCatalogQuery& query) { return filter_text(query.engine); }

// All, active and archived ignore the status filter, so a client can show the three totals
// whichever is selected. Only filtered obeys it, and the folder filter plays no part.
CatalogCountSummary build_catalog_count_summary(const std::vector<WorkspaceSessionCatalogEntry>& entries,
                                                const WorkspaceSessionCatalogQuery& query) {
  auto filter = parse_status_filter(query.status);
  auto engine = filter_text(query.engine);
  auto keyword = filter_text(query.keyword);
  CatalogCountSummary counts;
  for (const auto& e : entries) {
    if (is_hidden_auto_session(e) || !entry_matches_engine_and_keyword(e, engine, keyword)) continue;
    ++counts.all;
    // Splits by archive time alone, so all is the sum of both. Missing sessions count as active
    // here but not in filtered, which also asks for the file on disk.
    if (e.archived_at)
      ++counts.archived;
    else
      ++counts.active;
    if (passes_status(e, filter)) ++counts.filtered;
  }
  return counts;
}

// The map points into entries, which must not change while it is in use; the returned memo holds
// copies and outlives them.
std::map<std::string, std::optional<std::string>> build_catalog_effective_folder_id_by_session_id(
    const std::vector<WorkspaceSessionCatalogEntry>& entries) {
  std::map<std::string, const WorkspaceSessionCatalogEntry*> by_id;
  for (const auto& e : entries) by_id[e.session_id] = &e;
  std::map<std::string, std::optional<std::string>> memo;
  for (const auto& e : entries) {
    // Fresh for each row, because it describes one walk up the parents; only memo is shared.
    std::set<std::string> visiting;
    resolve_effective_folder(e, by_id, memo, visiting);
  }
  return memo;
}

std::vector<WorkspaceSessionCatalogEntry> filter_catalog_entries_by_folder(
    std::vector<WorkspaceSessionCatalogEntry> entries, const std::optional<std::string>& folder) {
  if (!folder) return entries;
  // Computed before any row is moved out, since inheritance needs the complete list.
  auto effective = build_catalog_effective_folder_id_by_session_id(entries);
  std::vector<WorkspaceSessionCatalogEntry> kept;
  for (auto& e : entries) {
    const auto& f = effective[e.session_id];
    // The root folder selects rows with no effective folder, so a child that inherits one does not
    // appear there.
    if (*folder == kRootFolderId ? !f.has_value() : f == *folder) kept.push_back(std::move(e));
  }
  return kept;
}

// The folder map is built from all rows, including those skipped below.
CatalogFolderCountSummary build_catalog_folder_count_summary(const std::vector<WorkspaceSessionCatalogEntry>& entries) {
  auto effective = build_catalog_effective_folder_id_by_session_id(entries);
  CatalogFolderCountSummary counts;
  for (const auto& e : entries) {
    // A sub-agent's session (a review's, a task's) is part of the
    // conversation it ran for, which the list shows as one row.
    if (is_hidden_auto_session(e) || (e.parent_session_id && !unicode::trim(*e.parent_session_id).empty())) continue;
    const auto& f = effective[e.session_id];
    if (f)
      ++counts.by_folder[*f];
    else
      ++counts.unassigned;
  }
  return counts;
}

// Keeps the first occurrence of each name and the order of arrival, so the text given to the
// client stays the same from read to read.
std::vector<std::string> normalize_partial_sources(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    std::string trimmed(unicode::trim(name));
    if (!trimmed.empty() && std::ranges::find(out, trimmed) == out.end()) out.push_back(std::move(trimmed));
  }
  return out;
}

// None rather than an empty text when no source was partial.
std::optional<std::string> join_partial_sources(const std::vector<std::string>& names) {
  auto normalized = normalize_partial_sources(names);
  if (normalized.empty()) return std::nullopt;
  std::string joined;
  for (const auto& name : normalized) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

// Both sides must use the prefixed id form, or no parent is found. Rows without children keep the
// count they came with. A child whose parent is not in the list has no effect.
void apply_children_counts(std::vector<WorkspaceSessionCatalogEntry>& entries) {
  std::map<std::string, std::uint64_t> children;
  for (const auto& e : entries)
    if (e.parent_session_id) ++children[*e.parent_session_id];
  if (children.empty()) return;
  for (auto& e : entries)
    if (auto it = children.find(e.session_id); it != children.end()) e.children_count = it->second;
}

// Newest first, then by ids to give rows of equal time one fixed order. The stable cursor relies
// on it: a tie left open could make a row appear on two pages or on none.
bool catalog_order_less(const WorkspaceSessionCatalogEntry& a, const WorkspaceSessionCatalogEntry& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  if (a.session_id != b.session_id) return a.session_id < b.session_id;
  if (a.workspace_id != b.workspace_id) return a.workspace_id < b.workspace_id;
  return entry_stable_key_or_built(a) < entry_stable_key_or_built(b);
}

WorkspaceSessionCatalogPage build_catalog_page(std::vector<WorkspaceSessionCatalogEntry> entries,
                                               const WorkspaceSessionCatalogQuery& query,
                                               const std::optional<std::string>& cursor,
                                               std::optional<std::uint32_t> limit,
                                               std::optional<std::string> partial_source,
                                               std::vector<WorkspaceSessionCatalogSourceStatus> statuses) {
  // Done first, because every returned row is decorated with these statuses.
  statuses = normalize_source_statuses(std::move(statuses));
  auto state = parse_catalog_cursor_state(cursor);
  auto filter = parse_status_filter(query.status);
  auto keyword = filter_text(query.keyword);
  auto engine = filter_text(query.engine);

  std::erase_if(entries, [&](const WorkspaceSessionCatalogEntry& e) {
    return is_hidden_auto_session(e) || !entry_matches_engine_and_keyword(e, engine, keyword) ||
           !passes_status(e, filter);
  });
  entries = filter_catalog_entries_by_folder(std::move(entries), folder_filter(query.folder_id));
  // Must come before the start is searched: both cursor kinds refer to positions in this order.
  std::ranges::stable_sort(entries, catalog_order_less);

  WorkspaceSessionCatalogPage page;
  page.requested_limit = limit;
  page.effective_limit = effective_catalog_limit(limit);
  // Set only when the client asked for more than the maximum. A limit of 0 is raised to 1 without
  // being reported here.
  page.limit_capped = limit && *limit > kMaxCatalogLimit;

  std::size_t start = 0;
  if (auto* offset = std::get_if<OffsetCursor>(&state)) {
    // An offset beyond the end gives an empty page.
    start = static_cast<std::size_t>(std::min<std::uint64_t>(offset->offset, entries.size()));
  } else {
    const auto& stable = std::get<SessionCatalogStableCursor>(state);
    // A cursor from another query has no place in this list, so the page begins at the start.
    if (stable.query_fingerprint == catalog_query_fingerprint(query)) {
      // Carries just the fields that catalog_order_less compares; it marks a position and is never
      // returned.
      WorkspaceSessionCatalogEntry mark{.session_id = stable.session_id,
                                        .stable_session_key = stable.stable_session_key.value_or(""),
                                        .workspace_id = stable.workspace_id,
                                        .updated_at = stable.updated_at};
      // Stays so if no row sorts after the mark, and the page is then empty.
      start = entries.size();
      // The last shown row need not exist any more. After the row (100, b), the list 130, 120, 100
      // b, 90 c goes on at c even if 130 arrived in between, whereas offset 2 would repeat b.
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (catalog_order_less(mark, entries[i])) {
          start = i;
          break;
        }
    }
  }
  std::size_t end = std::min(entries.size(), start + page.effective_limit);
  for (std::size_t i = start; i < end; ++i)
    page.data.push_back(decorate_catalog_entry_for_response(std::move(entries[i]), statuses));
  // Taken from page.data because the rows in entries have been moved out by now. Without rows left
  // beyond end there is no cursor, which tells the client that it has reached the last page.
  if (!page.data.empty() && end < entries.size())
    page.next_cursor = build_catalog_stable_cursor(page.data.back(), query, end);
  page.partial_source = std::move(partial_source);
  page.source_statuses = std::move(statuses);
  return page;
}

}  // namespace tolvex::session_management
