/*
 * Builds one page of a workspace's Codex threads from two sources: the running child's thread list
 * and a scan of local session logs. Live pages are fetched first, then merged with the local
 * summaries by session identifier, sorted newest first and cut to a limit. The merge works on
 * slots that hold either a live entry or a pointer to a summary, and JSON for a summary is built
 * only when it is needed. The page is then cut out by offset, and folders and provider bindings
 * are added to its entries. Identifiers from the last good scan are kept per workspace behind a
 * mutex and stand in when a later scan fails.
 */
#include "codex_threads/thread_listing.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/json_util.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "session_logs/paths.h"
#include "session_management/provider_bindings.h"

namespace tolvex::codex_threads {

using nlohmann::json;
using json_util::member;

namespace {

// An id that is missing, not a string or blank gives nothing, and callers then skip the entry. A
// result also proves the entry is an object, so keys can be set on it.
std::optional<std::string> trimmed_id(const json& entry) {
  auto* id = member(entry, "id");
  if (!id || !id->is_string()) return std::nullopt;
  auto t = unicode::trim(id->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_helper_member(const json& entry, std::string_view key) {
  auto* v = member(entry, key);
  return v && v->is_string() && is_codex_background_helper_text(v->get_ref<const std::string&>());
}

// "source/provider", else whichever is there, else null.
json source_label(const std::optional<std::string>& source, const std::optional<std::string>& provider) {
  if (source && provider) return *source + "/" + *provider;
  if (source) return *source;
  if (provider) return *provider;
  return nullptr;
}

bool is_helper_summary(const types::LocalUsageSessionSummary& summary) {
  return summary.summary && is_codex_background_helper_text(*summary.summary);
}

// An integer value as a time stamp: negative gives 0; fractions and values
// out of range are no time stamp.
std::optional<std::int64_t> integer_stamp(const json* value) {
  if (!value) return std::nullopt;
  // Unsigned values are tested first because is_number_integer is true for them as well, and
  // reading one above the int64 maximum as signed would not keep its value.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return std::max<std::int64_t>(0, value->get<std::int64_t>());
  return std::nullopt;
}

// The snake_case key is read only when the camelCase one is missing, not when it holds an unusable
// value.
const json* first_of(const json& entry, std::string_view camel, std::string_view snake) {
  if (auto* v = member(entry, camel)) return v;
  return member(entry, snake);
}

// Only the empty string counts as blank; a string of spaces is kept as a value.
bool is_blank_value(const json* v) {
  return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
}

bool is_vscode(const json* v) {
  return v && v->is_string() && core::ascii_lower(v->get_ref<const std::string&>()) == "vscode";
}

}  // namespace

json build_unified_codex_cursor(std::uint64_t offset) {
  return json(std::string(kUnifiedCursorPrefix) + std::to_string(offset));
}

// Input that cannot be read means the first page, never an error. After the optional prefix the
// rest must be digits to the end: "12x", "-5" and a number too large for 64 bits all give 0. The
// plus sign is removed by hand because from_chars does not accept one.
std::uint64_t parse_unified_codex_cursor(const std::optional<std::string>& cursor) {
  if (!cursor) return 0;
  auto text = unicode::trim(*cursor);
  if (text.empty()) return 0;
  if (text.starts_with(kUnifiedCursorPrefix)) text.remove_prefix(kUnifiedCursorPrefix.size());
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// Looks inside "result" before the top level, so both a wrapped and a bare response work. The
// value is returned as found and may be something other than a string; the caller has to check.
std::optional<json> thread_list_response_next_cursor(const json& response) {
  if (auto* result = member(response, "result")) {
    if (auto* v = member(*result, "nextCursor")) return *v;
    if (auto* v = member(*result, "next_cursor")) return *v;
  }
  if (auto* v = member(response, "nextCursor")) return *v;
  if (auto* v = member(response, "next_cursor")) return *v;
  return std::nullopt;
}

// An unusable update time falls back to the creation time: an updatedAt of 12.5 with a createdAt
// of 90 gives 90. With neither usable the result is 0, which sorts last.
std::int64_t thread_entry_timestamp(const json& entry) {
  if (auto stamp = integer_stamp(first_of(entry, "updatedAt", "updated_at"))) return *stamp;
  if (auto stamp = integer_stamp(first_of(entry, "createdAt", "created_at"))) return *stamp;
  return 0;
}

// Recognises threads that were started by background prompts rather than by the user. The fixed
// prefixes are case-sensitive; the memory agent heading is also matched in any ASCII case, but
// then needs "consolidation" or "phase 2" somewhere in the text. So "MEMORY WRITING AGENT:
// consolidation" matches and "Memory writing agent: notes" does not.
bool is_codex_background_helper_text(std::string_view text) {
  auto t = unicode::trim(text);
  if (t.empty()) return false;
  for (std::string_view prefix : {"Generate a concise title for a coding chat thread from the first user message.",
                                  "You create concise run metadata for a coding task.",
                                  "You are generating OpenSpec project context.", "## Memory Writing Agent: Phase 2",
                                  "Memory Writing Agent: Phase 2"})
    if (t.starts_with(prefix)) return true;
  // Lowered only past the prefix test: every summary of a list comes here.
  auto starts_folded = [&](std::string_view prefix) {
    // The prefix has to be passed in lower case, since only the text is folded. The length test
    // keeps t[i] within bounds.
    if (t.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (!starts_folded("## memory writing agent:") && !starts_folded("memory writing agent:")) return false;
  auto lower = core::ascii_lower(t);
  return lower.find("consolidation") != std::string::npos || lower.find("phase 2") != std::string::npos;
}

// Fills in the folder only where the entry has no usable one; a folder the child reported is left
// as it is. A blank workspace path changes nothing.
void ensure_thread_entry_workspace_cwd(json& entry, std::string_view workspace_path) {
  if (!entry.is_object() || unicode::trim(workspace_path).empty()) return;
  auto* cwd = member(entry, "cwd");
  if (cwd && cwd->is_string() && !unicode::trim(cwd->get_ref<const std::string&>()).empty()) return;
  entry["cwd"] = std::string(workspace_path);
}

// Adds only keys that are absent. A key that is present with null counts as present and stays
// null.
void ensure_thread_entry_unified_identity(json& entry) {
  if (!entry.is_object()) return;
  auto id = trimmed_id(entry);
  if (!entry.contains("engine")) entry["engine"] = "codex";
  if (!entry.contains("canonicalSessionId") && id) entry["canonicalSessionId"] = *id;
  if (!entry.contains("attributionStatus")) entry["attributionStatus"] = "strict-match";
}

std::vector<std::string> codex_session_identifier_candidates(const types::LocalUsageSessionSummary& summary) {
  std::vector<std::string> out;
  auto add = [&](std::string_view text) {
    auto t = unicode::trim(text);
    if (t.empty()) return;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.emplace_back(t);
  };
  add(summary.session_id);
  for (const auto& alias : summary.session_id_aliases) add(alias);
  return out;
}

// Helper sessions are left out, so their identifiers do not mark a live entry as known to this
// workspace.
std::set<std::string> collect_codex_session_identifiers(const std::vector<types::LocalUsageSessionSummary>& summaries) {
  std::set<std::string> out;
  for (const auto& s : summaries)
    if (!is_helper_summary(s))
      for (auto& c : codex_session_identifier_candidates(s)) out.insert(std::move(c));
  return out;
}

std::set<std::string> collect_codex_background_helper_session_identifiers(
    const std::vector<types::LocalUsageSessionSummary>& summaries) {
  std::set<std::string> out;
  for (const auto& s : summaries)
    if (is_helper_summary(s))
      for (auto& c : codex_session_identifier_candidates(s)) out.insert(std::move(c));
  return out;
}

// Stands for a session found only in the local logs. The summary has a single timestamp, so
// creation and update time are equal, and without a summary text the title is made from the model
// name. Size, source and provider are written as null when unknown, so the keys are present either
// way.
json local_fallback_entry(const types::LocalUsageSessionSummary& summary, std::string_view workspace_path) {
  auto text = unicode::trimmed_or_none(summary.summary).value_or("Codex session (" + summary.model + ")");
  auto source = unicode::trimmed_or_none(summary.source);
  auto provider = unicode::trimmed_or_none(summary.provider);
  json label = source_label(source, provider);
  return json{{"id", summary.session_id},
              {"engine", "codex"},
              {"canonicalSessionId", summary.session_id},
              {"attributionStatus", "strict-match"},
              {"preview", text},
              {"title", text},
              {"cwd", std::string(workspace_path)},
              {"createdAt", summary.timestamp},
              {"updatedAt", summary.timestamp},
              {"sizeBytes", summary.file_size_bytes ? json(*summary.file_size_bytes) : json(nullptr)},
              {"localFallback", true},
              {"source", json_util::text_or_null(source)},
              {"provider", json_util::text_or_null(provider)},
              {"sourceLabel", label}};
}

// Turns a slot into its final JSON. A slot with a summary pointer has no entry yet, so the pointer
// is tested first. The workspace folder is added to a live entry only if its id is known from the
// local logs; otherwise a missing folder stays missing.
json merged_thread_entry_json(MergedThreadEntry slot, std::string_view workspace_path) {
  if (slot.summary) return local_fallback_entry(*slot.summary, workspace_path);
  ensure_thread_entry_unified_identity(slot.entry);
  if (slot.known) ensure_thread_entry_workspace_cwd(slot.entry, workspace_path);
  return std::move(slot.entry);
}

namespace {

// A summary's identifiers (its id, then its aliases), trimmed, each once,
// as views into the summary.
void summary_identifiers(const types::LocalUsageSessionSummary& summary, std::vector<std::string_view>& out) {
  out.clear();
  auto add = [&](std::string_view text) {
    auto t = unicode::trim(text);
    if (t.empty()) return;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  add(summary.session_id);
  for (const auto& alias : summary.session_id_aliases) add(alias);
}

}  // namespace

// Joins live entries and summaries into slots in three steps: collect helper identifiers, place
// the live entries, then fold in the summaries. The position map leads from an identifier to an
// index in the output, so it stays valid while the vector grows. Slots may point into the
// summaries, so the caller must keep that vector alive and unchanged until the slots are written.
std::vector<MergedThreadEntry> merge_unified_codex_thread_slots(
    std::vector<json> live, const std::vector<types::LocalUsageSessionSummary>& summaries,
    const std::set<std::string>& known_identifiers, std::string_view workspace_path, std::size_t limit) {
  // Helper summaries judged once; their identifiers hide live entries too.
  std::vector<char> helper(summaries.size(), 0);
  std::unordered_set<std::string_view> helpers;
  std::vector<std::string_view> candidates;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (!is_helper_summary(summaries[i])) continue;
    helper[i] = 1;
    summary_identifiers(summaries[i], candidates);
    helpers.insert(candidates.begin(), candidates.end());
  }
  // The live entries' trimmed ids, in place before any view is taken of them.
  std::vector<std::string> live_ids(live.size());
  for (std::size_t i = 0; i < live.size(); ++i)
    if (auto id = trimmed_id(live[i])) live_ids[i] = std::move(*id);

  // The identity keys and the folder of a live entry are added when it is
  // written (merged_thread_entry_json): nothing below reads them.
  std::vector<MergedThreadEntry> out;
  out.reserve(live.size() + summaries.size());
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(live.size() + summaries.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    auto& entry = live[i];
    std::string_view id = live_ids[i];
    // Entries without an id cannot be matched or addressed and are dropped. An id that belongs to
    // a helper summary hides the live entry even if its own texts look ordinary.
    if (id.empty() || helpers.contains(id)) continue;
    if (is_helper_member(entry, "preview") || is_helper_member(entry, "title") || is_helper_member(entry, "name"))
      continue;
    // For a repeated id the strictly newer entry replaces the earlier one in the same slot, so the
    // index in the map stays right. With stamps 100 and 200 the second wins; with equal stamps the
    // first stays.
    if (auto it = position.find(id); it != position.end()) {
      auto& earlier = out[it->second].entry;
      if (thread_entry_timestamp(earlier) < thread_entry_timestamp(entry)) earlier = std::move(entry);
      continue;
    }
    position.emplace(id, out.size());
    // The lookup takes the string in live_ids because a plain std::set<std::string> cannot be
    // searched with a view. The entry has already been moved from at this point, which is why the
    // id is not read from it.
    out.push_back({std::move(entry), nullptr, known_identifiers.contains(live_ids[i])});
  }
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (helper[i]) continue;
    const auto& summary = summaries[i];
    summary_identifiers(summary, candidates);
    if (candidates.empty()) continue;
    std::optional<std::size_t> target;
    // The session id is tried before its aliases, and the first hit decides. A summary with id "a"
    // and alias "b" joins a live entry "b" when no slot has "a".
    for (auto c : candidates)
      if (auto it = position.find(c); it != position.end()) {
        target = it->second;
        break;
      }
    if (!target) {
      // Aliases are registered too, so a later summary that shares any of these identifiers joins
      // this slot instead of making a second one.
      for (auto c : candidates) position.emplace(c, out.size());
      out.push_back({json(), &summary, false});
      continue;
    }
    auto& slot = out[*target];
    // The slot becomes an ordinary entry, and the pointer has to be cleared:
    // merged_thread_entry_json would otherwise rebuild it from the earlier summary and lose the
    // values merged below.
    if (slot.summary) {  // merging into another summary's entry: it is built now
      slot.entry = local_fallback_entry(*slot.summary, workspace_path);
      slot.summary = nullptr;
    }
    // The fallback entry's values, without building it.
    auto& e = slot.entry;
    auto source = unicode::trimmed_or_none(summary.source);
    auto provider = unicode::trimmed_or_none(summary.provider);
    json label = source_label(source, provider);
    // A missing or fractional updatedAt counts as 0, so a summary with a positive stamp wins over
    // it. With 100 in the entry and 250 in the summary both time keys become 250; with 250 against
    // 250 nothing changes.
    std::int64_t e_time = integer_stamp(member(e, "updatedAt")).value_or(0);
    if (summary.timestamp > e_time) {
      e["updatedAt"] = summary.timestamp;
      e["createdAt"] = summary.timestamp;
    }
    // A live source of "vscode" gives way to a different source from the log, and the label has to
    // change with it. With source "cli" and provider "p1" in the summary, the label becomes
    // "cli/p1".
    if (is_vscode(member(e, "source")) && source && core::ascii_lower(*source) != "vscode") {
      e["source"] = *source;
      e["sourceLabel"] = label;
    }
    // A known file size replaces whatever the entry had, while the source, provider and label
    // below only fill blanks.
    if (summary.file_size_bytes) e["sizeBytes"] = *summary.file_size_bytes;
    ensure_thread_entry_workspace_cwd(e, workspace_path);
    if (is_blank_value(member(e, "source"))) e["source"] = json_util::text_or_null(source);
    if (is_blank_value(member(e, "provider"))) e["provider"] = json_util::text_or_null(provider);
    if (is_blank_value(member(e, "sourceLabel"))) e["sourceLabel"] = label;
  }
  // Keys taken once per entry, not once per comparison; a summary's are the
  // ones its fallback entry would carry. The ids are views into the entries
  // and summaries, which stay put until the list is taken apart.
  struct SortKey {
    std::int64_t stamp;
    std::optional<std::string_view> id;
    std::size_t at;
  };
  // Same rule as trimmed_id, but returns a view into the entry, so sorting needs no copy of the
  // id.
  auto view_of = [](const json& entry) -> std::optional<std::string_view> {
    auto* id = member(entry, "id");
    if (!id || !id->is_string()) return std::nullopt;
    auto t = unicode::trim(id->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return t;
  };
  std::vector<SortKey> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const auto* s = out[i].summary) {
      auto id = unicode::trim(s->session_id);
      // Negative stamps are raised to 0 here because thread_entry_timestamp would do so for the
      // built entry; both kinds of slot must compare alike.
      keys.push_back({std::max<std::int64_t>(0, s->timestamp),
                      id.empty() ? std::nullopt : std::optional<std::string_view>(id), i});
    } else {
      keys.push_back({thread_entry_timestamp(out[i].entry), view_of(out[i].entry), i});
    }
  }
  // Newest first; at equal stamps an entry without an id precedes one with an id, and ids then run
  // in ascending order. So (200, "b"), (200, "a"), (300, "c") come out as c, a, b. Two entries
  // without ids compare equal and are left to the position test.
  auto before = [](const SortKey& a, const SortKey& b) {
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    if (!a.id || !b.id) return !a.id && b.id;
    return *a.id < *b.id;
  };
  // Only the first `limit` are kept: a partial sort of the keys (stable by
  // their position, as the full stable sort was).
  auto kept = std::min(limit, keys.size());
  auto stable_before = [&](const SortKey& a, const SortKey& b) {
    if (before(a, b)) return true;
    if (before(b, a)) return false;
    return a.at < b.at;
  };
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(kept), keys.end(), stable_before);
  std::vector<MergedThreadEntry> sorted;
  sorted.reserve(kept);
  // The positions in the keys are distinct, so no slot is moved from twice.
  for (std::size_t k = 0; k < kept; ++k) sorted.push_back(std::move(out[keys[k].at]));
  return sorted;
}

// The same merge with every kept slot written out as JSON. A caller that needs only part of the
// list does better with the slots, because it can leave the rest unbuilt.
std::vector<json> merge_unified_codex_thread_entries(std::vector<json> live,
                                                     const std::vector<types::LocalUsageSessionSummary>& summaries,
                                                     const std::set<std::string>& known_identifiers,
                                                     std::string_view workspace_path, std::size_t limit) {
  auto slots = merge_unified_codex_thread_slots(std::move(live), summaries, known_identifiers, workspace_path, limit);
  std::vector<json> out;
  out.reserve(slots.size());
  for (auto& slot : slots) out.push_back(merged_thread_entry_json(std::move(slot), workspace_path));
  return out;
}

// "nextCursor" is always written, as null at the end of the list, while "partialSource" appears
// only when a source was unavailable.
json build_unified_codex_thread_response(std::vector<json> entries, std::optional<json> next_cursor,
                                         std::optional<std::string_view> partial_source) {
  json result = {{"data", json(std::move(entries))}, {"nextCursor", next_cursor ? *next_cursor : json(nullptr)}};
  if (partial_source) result["partialSource"] = std::string(*partial_source);
  return json{{"result", std::move(result)}};
}

namespace {

struct IdentifierCache {
  std::mutex mutex;
  std::map<std::string, std::set<std::string>> by_workspace;
};

// One cache for the whole program, built on first use; the language makes that first construction
// safe across threads. Its map may be touched only with the mutex held.
IdentifierCache& identifier_cache() {
  static IdentifierCache cache;
  return cache;
}

}  // namespace

// An empty set removes the row instead of storing it. Readers see no difference, since a missing
// workspace also reads as an empty set.
void cache_workspace_session_identifiers(const std::string& workspace_id, std::set<std::string> identifiers) {
  auto& cache = identifier_cache();
  std::lock_guard lock(cache.mutex);
  if (identifiers.empty())
    cache.by_workspace.erase(workspace_id);
  else
    cache.by_workspace[workspace_id] = std::move(identifiers);
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// row.
std::set<std::string> read_cached_workspace_session_identifiers(const std::string& workspace_id) {
  auto& cache = identifier_cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.by_workspace.find(workspace_id);
  return it == cache.by_workspace.end() ? std::set<std::string>{} : it->second;
}

// Expects ids as the entries carry them, trimmed. Entries without an assignment get no "folderId"
// key at all.
void apply_thread_entry_folder_assignments(std::vector<json>& entries, const std::map<std::string, std::string>& folders) {
  if (folders.empty()) return;
  for (auto& entry : entries) {
    auto id = trimmed_id(entry);
    if (!id) continue;
    if (auto it = folders.find(*id); it != folders.end()) entry["folderId"] = it->second;
  }
}

// The bound profile's name replaces the source label from the merge, so this has to run after the
// entries are written.
void apply_thread_entry_provider_bindings(
    std::vector<json>& entries, std::string_view workspace_id,
    const std::map<std::string, vendors::provider_profile::CodexProviderBinding>& bindings) {
  if (bindings.empty()) return;
  for (auto& entry : entries) {
    auto id = trimmed_id(entry);
    if (!id) continue;
    const auto* found = session_management::find_codex_provider_binding(bindings, workspace_id, *id);
    if (!found) continue;
    const auto& b = *found;
    entry["providerProfileId"] = b.provider_profile_id;
    entry["providerProfileSource"] = b.provider_profile_source;
    entry["providerProfileName"] = b.provider_profile_name;
    entry["providerAvailability"] = b.provider_availability;
    entry["sourceLabel"] = b.provider_profile_name;
  }
}

namespace {

struct LiveList {
  std::vector<json> entries;
  std::optional<std::string_view> marker;
};

// Pages of the running child's list, one after another, within the overall
// live bound; a failure after some pages keeps what came.
LiveList load_all_live_codex_thread_entries(const ThreadPageSources& sources, const std::string& workspace_id,
                                            std::string_view workspace_path) {
  LiveList live;
  std::optional<std::string> cursor;
  std::size_t pages = 1;
  // One deadline covers the whole loop; each page gets the smaller of its own timeout and what is
  // left. With 2 seconds left and a page timeout of 5, the request may take 2.
  auto overall = core::Deadline::after(kLiveListTimeout.get());
  for (;;) {
    auto bound = std::min<core::Duration>(kLivePageTimeout.get(),
                                          std::chrono::duration_cast<core::Duration>(overall.remaining()));
    Result<json> answer = Err("");
    // Once the time is used up no further request is sent; the error takes the same path as a
    // failed page.
    if (bound.count() <= 0) {
      answer = Errf("live thread/list timed out after {}ms", kLiveListTimeout.get().count());
    } else {
      answer = sources.list_live(workspace_id, cursor, kLivePageLimit, bound);
      if (!answer && answer.error() == "request timed out")
        answer = Errf("live thread/list timed out after {}ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(kLivePageTimeout.get()).count());
    }
    if (!answer) {
      // What counts is the entries kept, not the pages answered. The unavailable marker is set
      // only when there is nothing to show from the child.
      if (!live.entries.empty()) {
        log::warn("[list_threads] Partial live Codex list for workspace {} after {} pages: {}", workspace_id, pages,
                  answer.error());
      } else {
        log::debug("[list_threads] Live Codex thread list unavailable for {}: {}", workspace_id, answer.error());
        live.marker = kLiveUnavailable;
      }
      return live;
    }
    const json* data = nullptr;
    if (auto* result = member(*answer, "result")) data = member(*result, "data");
    if (!data) data = member(*answer, "data");
    if (data && data->is_array()) {
      for (const auto& entry : *data) {
        // "thread/list" answers for every folder of the Codex home: keep the
        // threads whose recorded folder lies in this workspace.
        auto* cwd = member(entry, "cwd");
        // A thread with no recorded folder is kept, since it cannot be shown to belong elsewhere.
        if (cwd && cwd->is_string() && !unicode::trim(cwd->get_ref<const std::string&>()).empty() &&
            !session_logs::path_matches_workspace(cwd->get_ref<const std::string&>(), workspace_path))
          continue;
        live.entries.push_back(entry);
      }
    }
    // Tested after a whole page was added, so the list may run past the bound; the merge cuts the
    // result to the same limit.
    if (live.entries.size() >= kMaxMergedEntries) return live;
    auto next = thread_list_response_next_cursor(*answer);
    if (!next || !next->is_string() || unicode::trim(next->get_ref<const std::string&>()).empty()) return live;
    // The page just read is already in the list here. With a cap of 3, the third page is kept and
    // no fourth is requested.
    if (pages >= kMaxLivePages) {
      log::warn("[list_threads] Reached live Codex page cap for workspace {}", workspace_id);
      return live;
    }
    ++pages;
    cursor = next->get<std::string>();
  }
}

}  // namespace

// Gathers, merges and cuts out one page. Only a failing workspace path makes the call fail; an
// unavailable child or scan gives a shorter list with a marker in the response.
Result<json> build_unified_codex_thread_page(const ThreadPageSources& sources, const std::string& workspace_id,
                                             const std::optional<std::string>& cursor,
                                             std::optional<std::uint32_t> limit) {
  bool has_session = sources.has_session(workspace_id);
  // A limit of 0 becomes 1, so a page can always move the cursor forward; larger values are cut to
  // the maximum.
  std::uint32_t page_size = !limit ? kDefaultPageSize : std::clamp<std::uint32_t>(*limit, 1, kMaxPageSize);
  auto offset = parse_unified_codex_cursor(cursor);
  auto workspace_path = TRY(sources.workspace_path(workspace_id));

  LiveList live;
  // Without a session the live list stays empty and sets no marker, so a list from the logs alone
  // is not reported as partial.
  if (has_session) live = load_all_live_codex_thread_entries(sources, workspace_id, workspace_path);
  auto marker = live.marker;

  std::vector<types::LocalUsageSessionSummary> summaries;
  std::set<std::string> known;
  auto scanned = sources.scan_local(workspace_id);
  if (scanned) {
    summaries = std::move(*scanned);
    known = collect_codex_session_identifiers(summaries);
    // Only a successful scan updates the cache; a failed one must leave the earlier identifiers in
    // place, since they are read back below.
    cache_workspace_session_identifiers(workspace_id, known);
  } else {
    log::debug("[list_threads] Local Codex session scan unavailable for {}: {}", workspace_id, scanned.error());
    known = read_cached_workspace_session_identifiers(workspace_id);
    if (!known.empty())
      log::debug("[list_threads] Reusing {} cached Codex session ids for workspace {}", known.size(), workspace_id);
    // Replaces a live marker if both sources failed, as the response carries just one.
    marker = kLocalUnavailable;
  }

  // The whole list is merged and sorted again for each page, because the cursor is just an offset
  // into it.
  auto merged = merge_unified_codex_thread_slots(std::move(live.entries), summaries, known, workspace_path,
                                                 kMaxMergedEntries);
  if (merged.empty()) return build_unified_codex_thread_response({}, std::nullopt, marker);
  std::vector<json> page;
  // An offset at or past the end gives an empty page and a null cursor instead of an error. The
  // test also keeps the subtraction below from wrapping.
  if (offset < merged.size()) {
    // With 120 merged entries and a page size of 50, offset 50 ends at 100 and yields a cursor for
    // 100; offset 100 ends at 120 and yields none.
    auto end = std::min<std::uint64_t>(merged.size(), offset + page_size);
    page.reserve(end - offset);
    // Only the slots of this page are written as JSON. They are moved out, so later code may use
    // the size of the merged list but not these slots.
    for (auto i = offset; i < end; ++i) page.push_back(merged_thread_entry_json(std::move(merged[i]), workspace_path));
  }
  // Folders and bindings are extras: a source that is unset or gives no result leaves the entries
  // without these keys and the page still goes out.
  if (sources.folder_assignments)
    if (auto folders = sources.folder_assignments(workspace_id)) apply_thread_entry_folder_assignments(page, *folders);
  if (sources.provider_bindings)
    if (auto bindings = sources.provider_bindings(workspace_id)) apply_thread_entry_provider_bindings(page, workspace_id, *bindings);
  auto next_offset = offset + page.size();
  std::optional<json> next;
  if (next_offset < merged.size()) next = build_unified_codex_cursor(next_offset);
  return build_unified_codex_thread_response(std::move(page), std::move(next), marker);
}

}  // namespace tolvex::codex_threads
