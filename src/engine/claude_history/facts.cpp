#include "engine/claude_history/facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/crypto.h"
#include "core/file_io.h"
#include "engine/claude_history/paths.h"
#include "engine/claude_history/scan.h"
#include "engine/claude_history/walk.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::claude_history::ClaudeSessionSourceFactCacheEntry>::schema() {
  using R = tolvex::engine::claude_history::ClaudeSessionSourceFactCacheEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionSourceFactCacheEntry",
      {field<&R::schema_version>("schemaVersion", Presence::Required),
       field<&R::scanner_version>("scannerVersion", Presence::Required),
       field<&R::cache_namespace>("cacheNamespace", Presence::Required),
       field<&R::physical_path>("physicalPath", Presence::Required), field<&R::file_mtime_ms>("fileMtimeMs"),
       field<&R::file_size_bytes>("fileSizeBytes"), field<&R::fact>("fact"), field<&R::diagnostics>("diagnostics")});
  return schema;
}

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using Code = ClaudeSessionScanDiagnosticCode;

namespace {

std::string namespace_bytes(const fs::path& projects_dir, const std::vector<ClaudeSessionAttributionScope>& scopes) {
  std::string bytes = path_text(projects_dir);
  for (const auto& scope : scopes) {
    bytes += '\0';
    bytes += "scope";
    bytes += '\0';
    bytes += scope.reason;
    bytes += '\0';
    bytes += "path";
    bytes += '\0';
    bytes += path_text(scope.path);
  }
  return bytes;
}

struct Fingerprint {
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> mtime_ms;
  std::int64_t changed_ns = 0;  // the inode's change time, which no writer can set back
};

std::int64_t timespec_ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

Fingerprint fingerprint_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  Fingerprint f{.size = static_cast<std::uint64_t>(st.st_size), .changed_ns = timespec_ns(st.st_ctim)};
  if (st.st_mtim.tv_sec >= 0)
    f.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return f;
}

enum class CacheRead { Missing, Failed, Stale, Hit };

CacheRead read_cached(const fs::path& file, const std::string& ns, const fs::path& transcript, const Fingerprint& fp,
                      ClaudeSessionScanOutcome& out) {
  auto text = core::read_file_bytes(file);
  if (!text) return text.error().is_os(ENOENT) ? CacheRead::Missing : CacheRead::Failed;
  auto entry = types::record_from_json_text<ClaudeSessionSourceFactCacheEntry>(*text);
  if (!entry) return CacheRead::Failed;
  bool matches = entry->schema_version == kSourceFactCacheSchemaVersion &&
                 entry->scanner_version == kSourceFactScannerVersion && entry->cache_namespace == ns &&
                 entry->physical_path == path_text(transcript) && entry->file_mtime_ms == fp.mtime_ms &&
                 entry->file_size_bytes == fp.size;
  if (!matches) return CacheRead::Stale;
  // A rewrite that kept the size and put the mtime back still changed the
  // transcript after its facts were written. (Within one tick of the file
  // clock the two cannot be told apart; such a rewrite is read again at the
  // next change.)
  struct stat cached {};
  if (::stat(file.c_str(), &cached) != 0 || fp.changed_ns > timespec_ns(cached.st_mtim)) return CacheRead::Stale;
  out.fact = std::move(entry->fact);
  out.diagnostics = std::move(entry->diagnostics);
  return CacheRead::Hit;
}

void write_cached(const fs::path& file, const std::string& ns, const fs::path& transcript, const Fingerprint& fp,
                  const ClaudeSessionScanOutcome& outcome, ClaudeSessionSourceFactCacheStats& stats) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    ++stats.failures;
    return;
  }
  ClaudeSessionSourceFactCacheEntry entry{.cache_namespace = ns,
                                          .physical_path = path_text(transcript),
                                          .file_mtime_ms = fp.mtime_ms,
                                          .file_size_bytes = fp.size,
                                          .fact = outcome.fact,
                                          .diagnostics = outcome.diagnostics};
  if (core::replace_file_atomically(file, types::to_answer_form(entry))) {
    ++stats.rebuilds;
  } else {
    ++stats.failures;
  }
}

}  // namespace

std::string source_fact_cache_namespace(const fs::path& projects_dir,
                                        const std::vector<ClaudeSessionAttributionScope>& scopes) {
  return crypto::sha256_hex(namespace_bytes(projects_dir, scopes));
}

std::string workspace_only_source_fact_cache_namespace(const fs::path& projects_dir,
                                                       const std::vector<ClaudeSessionAttributionScope>& scopes) {
  std::string bytes = "workspace-only";
  bytes += '\0';
  bytes += namespace_bytes(projects_dir, scopes);
  return crypto::sha256_hex(bytes);
}

fs::path source_fact_cache_path(const fs::path& cache_dir, std::string_view cache_namespace, const fs::path& transcript,
                                bool allow_project_fallback) {
  std::string bytes(cache_namespace);
  bytes += '\0';
  bytes += path_text(transcript);
  bytes += '\0';
  bytes += "fallback";
  bytes += '\0';
  bytes += allow_project_fallback ? "true" : "false";
  return cache_dir / (crypto::sha256_hex(bytes) + ".json");
}

fs::path claude_source_fact_cache_dir(const fs::path& storage_path) {
  return storage_path.parent_path() / "session-management" / "source-fact-cache" / "claude";
}

ClaudeSessionScanOutcome scan_session_source_file_with_cache(const fs::path& path,
                                                             const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                             bool allow_project_fallback,
                                                             const std::optional<fs::path>& cache_dir,
                                                             const std::optional<std::string>& cache_namespace,
                                                             ClaudeSessionSourceFactCacheStats& stats,
                                                             core::Deadline deadline) {
  auto fp = fingerprint_of(path);
  if (!fp.mtime_ms || !cache_dir || !cache_namespace)
    return scan_session_source_file(path, scopes, allow_project_fallback, deadline);
  auto file = source_fact_cache_path(*cache_dir, *cache_namespace, path, allow_project_fallback);
  ClaudeSessionScanOutcome cached;
  switch (read_cached(file, *cache_namespace, path, fp, cached)) {
    case CacheRead::Hit: ++stats.hits; return cached;
    case CacheRead::Missing: ++stats.misses; break;
    case CacheRead::Failed: ++stats.failures; break;
    case CacheRead::Stale: ++stats.stale; break;
  }
  auto outcome = scan_session_source_file(path, scopes, allow_project_fallback, deadline);
  // A scan cut short by the deadline is not what the file says: not kept.
  if (!deadline.expired()) write_cached(file, *cache_namespace, path, fp, outcome, stats);
  return outcome;
}

ClaudeSessionScanOutcome scan_subagent_source_file(const fs::path& path, const std::string& parent_session_id,
                                                   bool allow_project_fallback,
                                                   const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                   const std::optional<fs::path>& cache_dir,
                                                   const std::optional<std::string>& cache_namespace,
                                                   ClaudeSessionSourceFactCacheStats& stats, core::Deadline deadline) {
  auto id = subagent_id_of(path, parent_session_id);
  if (!id) {
    ClaudeSessionScanOutcome out;
    out.diagnostics.push_back(build_scan_diagnostic(Code::MissingSessionId, path, std::nullopt, std::nullopt));
    return out;
  }
  auto outcome = scan_session_source_file_with_cache(path, scopes, allow_project_fallback, cache_dir, cache_namespace,
                                                     stats, deadline);
  if (outcome.fact) apply_subagent_meta(*outcome.fact, *id, path);
  return outcome;
}

std::vector<ClaudeSessionSourceFact> limit_claude_source_facts_preserving_relationships(
    std::vector<ClaudeSessionSourceFact> facts, std::uint32_t limit) {
  if (facts.size() <= limit) return facts;
  std::map<std::string, const ClaudeSessionSourceFact*> by_id;
  for (const auto& f : facts) by_id[f.canonical_session_id] = &f;
  std::set<std::string> keep;
  for (std::size_t i = 0; i < limit; ++i) {
    keep.insert(facts[i].canonical_session_id);
    if (facts[i].parent_session_id) keep.insert(*facts[i].parent_session_id);
  }
  std::set<std::string> roots;
  for (const auto& id : keep) {
    auto it = by_id.find(id);
    if (it != by_id.end() && !it->second->parent_session_id) roots.insert(id);
  }
  for (const auto& f : facts)
    if (f.parent_session_id && roots.contains(*f.parent_session_id)) keep.insert(f.canonical_session_id);
  std::vector<ClaudeSessionSourceFact> out;
  for (auto& f : facts)
    if (keep.contains(f.canonical_session_id)) out.push_back(std::move(f));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return out;
}

namespace {

Result<ClaudeSessionSourceFactList> list_source_facts(const fs::path& projects_dir, std::string_view workspace_path,
                                                      const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                      std::optional<std::uint32_t> limit,
                                                      const std::optional<fs::path>& cache_dir, bool workspace_only) {
  auto deadline = core::Deadline::after(kClaudeScanTimeout.get());
  auto timed_out = [&]() -> Result<ClaudeSessionSourceFactList> {
    return Err(workspace_only ? "Claude workspace-only session source fact scan timed out"
                              : "Claude session source fact scan timed out");
  };
  std::string ns = workspace_only ? workspace_only_source_fact_cache_namespace(projects_dir, scopes)
                                  : source_fact_cache_namespace(projects_dir, scopes);
  auto walk = TRY(walk_transcript_candidates(projects_dir, workspace_path,
                                             workspace_only ? WalkMode::WorkspaceOnlyFacts : WalkMode::AllFacts));
  ClaudeSessionSourceFactList list;
  if (!walk.any_folder) return list;
  list.diagnostics = std::move(walk.diagnostics);
  list.scanned_candidates = walk.candidates.size();
  // Candidates are scanned side by side; their outcomes and counters are
  // gathered in candidate order, as one scan after another would give them.
  std::vector<ClaudeSessionScanOutcome> outcomes(walk.candidates.size());
  std::vector<ClaudeSessionSourceFactCacheStats> stats(walk.candidates.size());
  session_logs::parallel_for(walk.candidates.size(), [&](std::size_t i) {
    if (deadline.expired()) return;
    const auto& c = walk.candidates[i];
    outcomes[i] = c.parent_session_id ? scan_subagent_source_file(c.path, *c.parent_session_id, c.allow_fallback,
                                                                  scopes, cache_dir, ns, stats[i], deadline)
                                      : scan_session_source_file_with_cache(c.path, scopes, c.allow_fallback,
                                                                            cache_dir, ns, stats[i], deadline);
  });
  std::vector<ClaudeSessionSourceFact> facts;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    list.cache.hits += stats[i].hits;
    list.cache.misses += stats[i].misses;
    list.cache.stale += stats[i].stale;
    list.cache.rebuilds += stats[i].rebuilds;
    list.cache.failures += stats[i].failures;
    for (auto& d : outcomes[i].diagnostics) list.diagnostics.push_back(std::move(d));
    if (outcomes[i].fact && !is_transient_transcript(outcomes[i].fact->canonical_session_id))
      facts.push_back(std::move(*outcomes[i].fact));
  }
  if (deadline.expired()) return timed_out();
  std::stable_sort(facts.begin(), facts.end(), [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  std::size_t found = facts.size();
  list.facts = limit_claude_source_facts_preserving_relationships(std::move(facts), limit.value_or(kDefaultSessionLimit));
  list.scan_cap_reached = list.facts.size() < found;
  list.skipped_candidates = list.diagnostics.size();
  return list;
}

}  // namespace

Result<ClaudeSessionSourceFactList> list_claude_session_source_facts_from_base_dir(
    const fs::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit,
    const std::optional<fs::path>& cache_dir) {
  return list_source_facts(projects_dir, workspace_path, scopes, limit, cache_dir, false);
}

Result<ClaudeSessionSourceFactList> list_workspace_only_claude_session_source_facts_from_base_dir(
    const fs::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit,
    const std::optional<fs::path>& cache_dir) {
  return list_source_facts(projects_dir, workspace_path, scopes, limit, cache_dir, true);
}

Result<ClaudeSessionSourceFactList> list_claude_session_source_facts_for_attribution_scopes_with_config(
    std::string_view workspace_path, const std::vector<ClaudeSessionAttributionScope>& scopes,
    std::optional<std::uint32_t> limit, const std::optional<EngineConfig>& config,
    const std::optional<fs::path>& cache_dir) {
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  return list_claude_session_source_facts_from_base_dir(*projects, workspace_path, scopes, limit, cache_dir);
}

Result<ClaudeSessionSourceFactList> list_workspace_only_claude_session_source_facts_for_attribution_scopes_with_config(
    std::string_view workspace_path, const std::vector<ClaudeSessionAttributionScope>& scopes,
    std::optional<std::uint32_t> limit, const std::optional<EngineConfig>& config,
    const std::optional<fs::path>& cache_dir) {
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  return list_workspace_only_claude_session_source_facts_from_base_dir(*projects, workspace_path, scopes, limit,
                                                                        cache_dir);
}

}  // namespace tolvex::engine::claude_history
