/*
 * Turns the outcome of a session scan into a status record (completeness, reason, counters,
 * diagnostics) and later reads such records back. The build functions make one status per call,
 * normalize_source_statuses folds a list into one record per engine and source kind, and
 * decorate_catalog_entry_for_response copies the worst matching status into an entry. The merge
 * and the lookup share one ranking, completeness_severity, so changing it shifts both. Nothing is
 * kept between calls.
 */
#include "session_management/source_status.h"

#include <algorithm>
#include <limits>

#include "core/crypto.h"
#include "core/unicode.h"
#include "engine/claude_history/facts.h"

namespace tolvex::session_management {

namespace {

// Folds only ASCII letters, so the result doesn't depend on the locale and other bytes pass
// unchanged: " Codex " gives "codex". Source kinds and fact health values go through it too.
std::string lower_engine(std::string_view engine) {
  std::string out(unicode::trim(engine));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string scan_cap_reason(std::string_view engine) { return lower_engine(engine) + "-scan-cap-reached"; }

// Compares against max - b because a + b could wrap before it was tested; a sum that would
// overflow stays at the maximum.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An absent count means unknown, not zero: none and 5 give 5, and two absent counts stay absent.
std::optional<std::uint64_t> add_counts(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
  if (!a) return b;
  if (!b) return a;
  return add_saturating(*a, *b);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return lower_engine(a) == lower_engine(b); }

WorkspaceSessionCatalogDiagnostic claude_scan_diagnostic_to_catalog(
    const engine::claude_history::ClaudeSessionScanDiagnostic& d) {
  std::string code(types::enum_string(d.code));
  WorkspaceSessionCatalogDiagnostic out{.engine = "claude", .code = code, .reason = code};
  if (d.session_id) out.session_id = "claude:" + *d.session_id;
  out.physical_locator = redacted_physical_locator(d.physical_path);
  out.cwd = d.cwd;
  return out;
}

}  // namespace

// Only the order of the numbers matters: the higher one wins when statuses meet. UncertainEmpty
// outranks Complete, so a complete source merged with an uncertain empty one reads as uncertain.
int completeness_severity(SourceCompleteness c) {
  switch (c) {
    case SourceCompleteness::AuthoritativeEmpty: return 0;
    case SourceCompleteness::Complete: return 1;
    case SourceCompleteness::UncertainEmpty: return 2;
    case SourceCompleteness::Partial: return 3;
    case SourceCompleteness::Degraded: return 4;
  }
  return 0;
}

// A mode that isn't full must carry a target, since it is dereferenced here. With a target of 50,
// 49 scanned is Complete but 50 is Partial, even if the source held exactly 50: the count alone
// can't tell whether more remained.
WorkspaceSessionCatalogSourceStatus build_success_source_status(std::string_view engine, std::uint64_t scanned,
                                                                const CatalogScanMode& mode,
                                                                SourceCompleteness empty_completeness,
                                                                std::optional<std::string> empty_reason) {
  WorkspaceSessionCatalogSourceStatus status{.engine = std::string(engine), .scanned_candidates = scanned};
  if (scanned == 0) {
    status.completeness = empty_completeness;
    status.reason = std::move(empty_reason);
    // A target of 0 counts as a reached cap, though completeness stays what the caller passed. In
    // full mode the flag stays unset, meaning no cap applied.
    if (!mode.full()) status.scan_cap_reached = *mode.target == 0;
  } else if (mode.full() || scanned < *mode.target) {
    status.completeness = SourceCompleteness::Complete;
    if (!mode.full()) status.scan_cap_reached = false;
  } else {
    status.completeness = SourceCompleteness::Partial;
    status.reason = scan_cap_reason(engine);
    status.scan_cap_reached = true;
  }
  return status;
}

WorkspaceSessionCatalogSourceStatus build_degraded_source_status(std::string_view engine, std::string_view reason) {
  return {.engine = std::string(engine), .completeness = SourceCompleteness::Degraded, .reason = std::string(reason)};
}

// The first matching branch decides, so their order is the precedence: unreadable files, the scan
// cap, cache failures, then skipped or partial facts. The diagnostics in `extra` are passed on but
// don't influence the completeness.
WorkspaceSessionCatalogSourceStatus build_claude_source_fact_status(
    const engine::claude_history::ClaudeSessionSourceFactList& list, const CatalogScanMode& mode,
    std::vector<WorkspaceSessionCatalogDiagnostic> extra) {
  using engine::claude_history::ClaudeSessionScanDiagnosticCode;
  WorkspaceSessionCatalogSourceStatus status{.engine = "claude",
                                            .scanned_candidates = list.scanned_candidates,
                                            .skipped_candidates = list.skipped_candidates};
  const auto& c = list.cache;
  // With every counter at zero the metrics stay unset, which the merge treats as nothing to add.
  if (c.hits || c.misses || c.stale || c.rebuilds || c.failures)
    status.cache = WorkspaceSessionSourceCacheMetrics{c.hits, c.misses, c.stale, c.rebuilds, c.failures};
  for (const auto& d : list.diagnostics) status.diagnostics.push_back(claude_scan_diagnostic_to_catalog(d));
  for (auto& d : extra) status.diagnostics.push_back(std::move(d));

  bool unreadable = std::ranges::any_of(
      list.diagnostics, [](const auto& d) { return d.code == ClaudeSessionScanDiagnosticCode::UnreadableFile; });
  bool any_partial_fact =
      std::ranges::any_of(list.facts, [](const auto& f) { return lower_engine(f.source_health) == "partial"; });
  bool cap_reason = false;
  auto set = [&](SourceCompleteness completeness, std::optional<std::string> reason) {
    status.completeness = completeness;
    status.reason = std::move(reason);
  };
  // A reached cap takes precedence over an unreadable file here: both together give Partial with
  // the cap reason, and Degraded is left for an unreadable file without a cap. The unreadable file
  // still shows in the diagnostics.
  if (unreadable) {
    cap_reason = list.scan_cap_reached;
    if (cap_reason)
      set(SourceCompleteness::Partial, "claude-scan-cap-reached");
    else
      set(SourceCompleteness::Degraded, "claude-source-degraded");
  } else if (list.scan_cap_reached) {
    cap_reason = true;
    set(SourceCompleteness::Partial, "claude-scan-cap-reached");
  } else if (c.failures != 0 && list.facts.empty()) {
    set(SourceCompleteness::Degraded, "claude-source-degraded");
  } else if (c.failures != 0 && list.skipped_candidates == 0 && !any_partial_fact) {
    set(SourceCompleteness::Complete, "claude-source-fact-cache-degraded");
  } else if (c.failures == 0 && list.skipped_candidates == 0 && !any_partial_fact) {
    // Finding no facts isn't taken as proof that there are none, hence UncertainEmpty and not
    // AuthoritativeEmpty.
    if (list.facts.empty())
      set(SourceCompleteness::UncertainEmpty, "claude-uncertain-empty");
    else
      set(SourceCompleteness::Complete, std::nullopt);
  } else {
    set(SourceCompleteness::Partial, "claude-source-diagnostics");
  }
  // The cap reported by the scan counts even below the target: 40 scanned of 100 with cap_reason
  // set gives true. In full mode the flag stays unset although the reason may name the cap.
  if (!mode.full()) status.scan_cap_reached = list.scanned_candidates >= *mode.target || cap_reason;
  return status;
}

// The hash covers the whole trimmed path, so files of the same name in different folders get
// different locators while the folders themselves aren't shown.
std::optional<std::string> redacted_physical_locator(std::string_view path) {
  auto trimmed = unicode::trim(path);
  if (trimmed.empty()) return std::nullopt;
  std::string name = std::filesystem::path(std::string(trimmed)).filename().string();
  // A path ending in a slash has no file name: "/tmp/logs/" becomes "unknown:" plus its hash,
  // which still tells it from other paths.
  if (name.empty() || !unicode::is_valid_utf8(name)) name = "unknown";
  return name + ":" + crypto::sha256_hex(trimmed).substr(0, 16);
}

WorkspaceSessionCatalogDiagnostic unresolved_catalog_entry_to_diagnostic(const WorkspaceSessionCatalogEntry& entry) {
  std::string code = entry.attribution_reason.value_or("owner-unresolved");
  WorkspaceSessionCatalogDiagnostic out{.engine = entry.engine, .code = code, .reason = code};
  out.session_id = entry.session_id;
  if (entry.physical_path) out.physical_locator = redacted_physical_locator(*entry.physical_path);
  out.cwd = entry.cwd;
  return out;
}

// Each status is cleaned first and matched afterwards, because the key and the severity compared
// below must be the normalised ones. The list is taken by value and its elements are moved from.
std::vector<WorkspaceSessionCatalogSourceStatus> normalize_source_statuses(
    std::vector<WorkspaceSessionCatalogSourceStatus> statuses) {
  std::vector<WorkspaceSessionCatalogSourceStatus> merged;
  for (auto& s : statuses) {
    // A status with a blank engine is dropped whole, counts and diagnostics included.
    if (unicode::trim(s.engine).empty()) continue;
    s.engine = lower_engine(s.engine);
    // A blank kind becomes no kind, so it merges with the statuses that never had one.
    if (s.source_kind) {
      auto kind = lower_engine(*s.source_kind);
      if (kind.empty())
        s.source_kind.reset();
      else
        s.source_kind = kind;
    }
    // A capped scan can't claim to be Complete. An unset flag doesn't equal true, so it changes
    // nothing, and a reason already given is kept.
    if (s.scan_cap_reached == true && s.completeness == SourceCompleteness::Complete) {
      s.completeness = SourceCompleteness::Partial;
      if (!s.reason) s.reason = scan_cap_reason(s.engine);
    }
    auto it = std::ranges::find_if(
        merged, [&](const auto& m) { return m.engine == s.engine && m.source_kind == s.source_kind; });
    if (it == merged.end()) {
      merged.push_back(std::move(s));
      continue;
    }
    auto& m = *it;
    m.scanned_candidates = add_counts(m.scanned_candidates, s.scanned_candidates);
    m.skipped_candidates = add_counts(m.skipped_candidates, s.skipped_candidates);
    // Three states: unset yields to whatever the other status knows, and between two known values
    // true wins.
    if (!m.scan_cap_reached)
      m.scan_cap_reached = s.scan_cap_reached;
    else if (s.scan_cap_reached)
      m.scan_cap_reached = *m.scan_cap_reached || *s.scan_cap_reached;
    for (auto& d : s.diagnostics) m.diagnostics.push_back(std::move(d));
    if (!m.cache) {
      m.cache = s.cache;
    } else if (s.cache) {
      m.cache->hits = add_saturating(m.cache->hits, s.cache->hits);
      m.cache->misses = add_saturating(m.cache->misses, s.cache->misses);
      m.cache->stale = add_saturating(m.cache->stale, s.cache->stale);
      m.cache->rebuilds = add_saturating(m.cache->rebuilds, s.cache->rebuilds);
      m.cache->failures = add_saturating(m.cache->failures, s.cache->failures);
    }
    // The reason travels with the worse completeness, even when that means replacing a reason with
    // none. On a tie or a milder status the first reason stays, and only a missing one is filled:
    // Partial without a reason, then Complete with "x", gives Partial with "x".
    if (completeness_severity(s.completeness) > completeness_severity(m.completeness)) {
      m.completeness = s.completeness;
      m.reason = s.reason;
    } else if (!m.reason) {
      m.reason = s.reason;
    }
  }
  // Orders by engine, then the status without a kind, then kinds by name.
  std::ranges::stable_sort(merged, [](const auto& a, const auto& b) {
    if (a.engine != b.engine) return a.engine < b.engine;
    if (a.source_kind.has_value() != b.source_kind.has_value()) return !a.source_kind.has_value();
    return a.source_kind.value_or("") < b.source_kind.value_or("");
  });
  return merged;
}

// Returns a pointer into `statuses`, valid only while that vector lives unchanged, or null for a
// blank or unmatched engine. An engine may have several kinds; the most severe wins, and >= gives
// a tie to the later one.
const WorkspaceSessionCatalogSourceStatus* source_status_for_engine(
    const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses, std::string_view engine) {
  auto wanted = unicode::trim(engine);
  if (wanted.empty()) return nullptr;
  const WorkspaceSessionCatalogSourceStatus* best = nullptr;
  for (const auto& s : statuses) {
    if (!equals_ignoring_ascii_case(s.engine, wanted)) continue;
    if (!best || completeness_severity(s.completeness) >= completeness_severity(best->completeness)) best = &s;
  }
  return best;
}

// Fills gaps only. Completeness and reason are filled separately, so an entry that brings its own
// completeness can still receive the status's reason.
WorkspaceSessionCatalogEntry decorate_catalog_entry_for_response(
    WorkspaceSessionCatalogEntry entry, const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses) {
  if (!entry.stable_session_key) entry.stable_session_key = build_catalog_entry_stable_key(entry);
  if (const auto* status = source_status_for_engine(statuses, entry.engine)) {
    if (!entry.source_completeness) entry.source_completeness = status->completeness;
    if (!entry.source_status_reason) entry.source_status_reason = status->reason;
  }
  return entry;
}

// Only computes the path and creates nothing: "/data/app/list.json" with "claude" gives
// "/data/app/session-management/source-fact-cache/claude". A bare "list.json" has no parent and is
// an error.
Result<std::filesystem::path> source_fact_cache_dir(const std::filesystem::path& storage_path,
                                                    std::string_view engine) {
  if (!storage_path.has_parent_path()) return Err("storage path has no parent: " + storage_path.string());
  return storage_path.parent_path() / "session-management" / "source-fact-cache" / std::string(engine);
}

}  // namespace tolvex::session_management
