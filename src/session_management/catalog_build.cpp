/*
 * Builds the session catalog of a workspace and its direct children from the Codex, Claude, Gemini
 * and OpenCode histories. The scope and its metadata are read first, then one read per source and
 * workspace runs through core::fan_out, and the results are joined in a fixed order before
 * orphans, child counts and the removal of duplicates. A source that fails becomes a degraded
 * status beside the rows of the others; an unknown workspace fails the whole build. Claude fact
 * lists outlive a build in a process-wide memo guarded by its own mutex.
 */
#include "session_management/catalog_build.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <limits>
#include <set>
#include <unordered_set>

#include "core/executor.h"
#include "core/log.h"
#include "engine/claude_history/facts.h"
#include "engine/claude_history/paths.h"
#include "engine/gemini_history/history.h"
#include "engine/opencode/parse_helpers.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/session_roots.h"
#include "session_management/metadata_store.h"
#include "session_management/opencode_listing.h"
#include "session_management/source_status.h"

namespace tolvex::session_management {

namespace {

// Limits the wait for one Codex, Claude or Gemini read; OpenCode reads are waited for without a
// deadline.
inline const core::NamedTimeout kCatalogSourceTimeout{"session_management.source_scan", std::chrono::seconds(60)};

// What one source of one scope workspace gave.
struct SourceRead {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  std::vector<WorkspaceSessionCatalogSourceStatus> statuses;
  // Reason codes, such as "codex-history-unavailable", for sources whose rows may be incomplete.
  // The codes of all reads are merged and normalised at the end of the build.
  std::vector<std::string> partial_sources;
};

// Turns a failure into a result that merges like a good one: no entries, one degraded status and
// the same reason in partial_sources. For "gemini" the reason is "gemini-history-unavailable"; the
// error text goes to the log and not into the result.
SourceRead degraded(std::string_view engine, std::string_view workspace_id, const std::string& error) {
  std::string reason = std::string(engine) + "-history-unavailable";
  log::warn("[session_management.list_workspace_sessions] {} history unavailable for workspace {}: {}", engine,
            workspace_id, error);
  SourceRead out;
  out.statuses.push_back(build_degraded_source_status(engine, reason));
  out.partial_sources.push_back(reason);
  return out;
}

// Clamps the 64-bit target to the readers' 32-bit limit: 4294967296 becomes 4294967295, where a
// plain cast would give 0. A mode that is not full must carry a target, as it is dereferenced here
// unchecked.
std::uint32_t reader_limit(const CatalogScanMode& mode) {
  if (mode.full()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*mode.target, std::numeric_limits<std::uint32_t>::max()));
}

SourceRead read_codex(const WorkspaceRegistry& registry, const types::WorkspaceEntry& w, const CatalogScanMode& mode,
                      const MetadataByWorkspace& metadata) {
  auto found = local_usage::lookup_workspace_roots(registry, w.id);
  if (!found) return degraded("codex", w.id, found.error());
  for (const auto& d : found->roots.diagnostics)
    log::warn("[local_usage.codex] provider home source degraded for workspace {}: {}", w.id, d);
  auto list = local_usage::newest_codex_session_summary_refs(
      found->path, found->roots.roots, mode.full() ? std::nullopt : std::optional<std::size_t>(*mode.target));
  SourceRead out;
  std::uint64_t disk = 0, provider = 0;
  // The conditional picks the counter to raise: sessions with a provider profile id count as
  // provider, the others as disk.
  for (const auto& s : list) (s->provider_profile_id ? provider : disk) += 1;
  auto disk_status =
      build_success_source_status("codex", disk, mode, SourceCompleteness::AuthoritativeEmpty, std::nullopt);
  disk_status.source_kind = "disk";
  // Both kinds come out of one scan with one cap.
  if (!mode.full() && disk + provider >= *mode.target) {
    // At the cap more sessions may exist than were returned, so the list can't be called complete.
    // With a target of 50, 30 disk and 20 provider sessions are enough, though neither kind
    // reaches 50 alone.
    disk_status.completeness = SourceCompleteness::Partial;
    disk_status.reason = "codex-scan-cap-reached";
    disk_status.scan_cap_reached = true;
  }
  out.statuses.push_back(std::move(disk_status));
  if (found->roots.diagnostics.empty()) {
    auto status =
        build_success_source_status("codex", provider, mode, SourceCompleteness::AuthoritativeEmpty, std::nullopt);
    status.source_kind = "provider-home";
    out.statuses.push_back(std::move(status));
  } else {
    out.partial_sources.push_back("codex-history-unavailable");
    auto status = build_degraded_source_status("codex", "codex-provider-home-source-degraded");
    status.source_kind = "provider-home";
    // Provider sessions found in spite of the diagnostics are still counted here and listed below,
    // so this degraded status can go with real rows.
    status.scanned_candidates = provider;
    for (const auto& d : found->roots.diagnostics)
      status.diagnostics.push_back({.engine = "codex", .code = "codex-provider-home-source-degraded", .reason = d});
    out.statuses.push_back(std::move(status));
  }
  out.entries.reserve(list.size());
  for (const auto& s : list) out.entries.push_back(codex_catalog_entry(*s, w, metadata));
  return out;
}

// The Claude fact lists of recent reads, kept while no transcript below the
// projects folder was added, removed or changed: the reader itself keeps one
// cache file per transcript, and reading thousands of them again is most of a
// warm listing's time. A warm read only walks and stats the transcripts.
struct ClaudeFactsMemo {
  // Must be held for every access to lists; the lists themselves are const and can be read without
  // it.
  std::mutex mutex;
  // Request key to the transcripts' stamp and the list read under it. A read with a new stamp
  // replaces the pair, so each key keeps one list.
  std::map<std::string, std::pair<std::string, std::shared_ptr<const engine::claude_history::ClaudeSessionSourceFactList>>>
      lists;
};
ClaudeFactsMemo& claude_facts_memo() {
  static ClaudeFactsMemo memo;
  return memo;
}

// Every transcript's path, size, modification and change times, in walk order.
std::string claude_transcripts_stamp(const std::filesystem::path& projects) {
  std::string stamp;
  // With an error code the walk ends quietly instead of throwing; a projects folder that doesn't
  // exist gives an empty stamp.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(projects, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // A file removed since the walk reached it, or a dangling link, adds no line.
    if (::stat(it->path().c_str(), &st) != 0) continue;
    stamp += it->path().native();
    // Size and modification time alone would miss a same-length rewrite that restores the old
    // time; the change time and inode show it.
    stamp += ':' + std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
             std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_ctim.tv_sec) + '.' +
             std::to_string(st.st_ctim.tv_nsec) + ':' + std::to_string(st.st_ino) + '\n';
  }
  return stamp;
}

// Shared with the memo rather than copied: a whole scope's list is thousands of facts.
Result<std::shared_ptr<const engine::claude_history::ClaudeSessionSourceFactList>> claude_source_facts(
    const types::WorkspaceEntry& w, const std::vector<engine::claude_history::ClaudeSessionAttributionScope>& scopes,
    std::optional<std::uint32_t> limit, const std::optional<engine::EngineConfig>& config,
    const std::optional<std::filesystem::path>& cache_dir, bool workspace_only) {
  // Without a projects folder there is nothing to stamp, so the memo is skipped both before and
  // after the read.
  auto projects = engine::claude_history::claude_projects_dir(config);
  std::string key;
  std::string stamp;
  if (projects) {
    // The same transcripts give different lists for another mode, workspace path, limit or set of
    // scopes, so these are part of the key. A limit of 200 is written "200", no limit "-".
    key = std::string(workspace_only ? "w\n" : "r\n") + w.path + "\n" + projects->native() + "\n" +
          (limit ? std::to_string(*limit) : "-") + "\n";
    for (const auto& s : scopes) key += s.path.native() + "\t" + s.reason + "\n";
    // Taken before the read on purpose: if a transcript changes while the reader runs, the list is
    // stored with the older stamp, and the next call finds a mismatch and reads again. A stamp
    // taken afterwards would hide the change.
    stamp = claude_transcripts_stamp(*projects);
    auto& memo = claude_facts_memo();
    std::lock_guard lock(memo.mutex);
    if (auto it = memo.lists.find(key); it != memo.lists.end() && it->second.first == stamp) return it->second.second;
  }
  // The memo's lock is released by now, so a slow read doesn't hold up other workspaces. Two
  // callers that miss on the same key both read, and the last to finish leaves its list in the
  // memo.
  auto list = workspace_only
                  ? engine::claude_history::list_workspace_only_claude_session_source_facts_for_attribution_scopes_with_config(
                        w.path, scopes, limit, config, cache_dir)
                  : engine::claude_history::list_claude_session_source_facts_for_attribution_scopes_with_config(
                        w.path, scopes, limit, config, cache_dir);
  // Errors are not stored, so the next call tries again.
  if (!list) return Err(std::move(list.error()));
  auto shared = std::make_shared<const engine::claude_history::ClaudeSessionSourceFactList>(std::move(*list));
  if (projects) {
    auto& memo = claude_facts_memo();
    std::lock_guard lock(memo.mutex);
    memo.lists[key] = {std::move(stamp), shared};
  }
  return shared;
}

// Reads the facts found for one workspace, then settles the owner of each, which need not be w.
// The read for a parent can therefore give rows that belong to a child in the scope.
SourceRead read_claude(const CatalogContext& context, const types::WorkspaceEntry& w, const CatalogScanMode& mode,
                       std::optional<types::WorkspaceSessionAttributionMode> attribution,
                       const WorkspacesById& registry, const MetadataByWorkspace& metadata,
                       const std::set<std::string>& scope_ids) {
  auto scopes = build_claude_attribution_scopes(w);
  auto config = context.sources.claude_config ? context.sources.claude_config() : std::nullopt;
  std::optional<std::filesystem::path> cache_dir;
  if (auto dir = source_fact_cache_dir(context.storage_path, "claude")) cache_dir = *dir;
  // An attribution that is not set compares unequal, so it takes the wider listing.
  bool workspace_only = attribution == types::WorkspaceSessionAttributionMode::WorkspaceOnly;
  auto limit = mode.full() ? std::nullopt : std::optional<std::uint32_t>(reader_limit(mode));
  auto found = claude_source_facts(w, scopes, limit, config, cache_dir, workspace_only);
  if (!found) return degraded("claude", w.id, found.error());
  const auto& list = *found;
  SourceRead out;
  // An empty list is not taken as proof that there are no sessions, so it is also reported as
  // partial.
  if (list->facts.empty()) out.partial_sources.push_back("claude-uncertain-empty");
  // Points into the metadata map, or is null when the map has no record for w; the map must
  // outlive the loop below.
  const auto* own = [&]() -> const WorkspaceSessionCatalogMetadata* {
    auto it = metadata.find(w.id);
    return it == metadata.end() ? nullptr : &it->second;
  }();
  std::vector<WorkspaceSessionCatalogDiagnostic> unassigned;
  out.entries.reserve(list->facts.size());
  for (const auto& fact : list->facts) {
    auto entry = build_claude_catalog_entry_from_fact(fact, w, own);
    apply_strict_attribution_owner(entry, registry, metadata);
    // A fact ends in one of three ways: without an owner it becomes a diagnostic of the status,
    // with an owner in the scope it becomes a row, and with an owner outside the scope it is
    // dropped.
    if (entry.attribution_status == "unassigned") {
      unassigned.push_back(unresolved_catalog_entry_to_diagnostic(entry));
    } else if (scope_ids.contains(entry.workspace_id)) {
      out.entries.push_back(finalize_existing_catalog_entry(std::move(entry), metadata));
    }
  }
  out.statuses.push_back(build_claude_source_fact_status(*list, mode, std::move(unassigned)));
  return out;
}

SourceRead read_gemini(const CatalogContext& context, const types::WorkspaceEntry& w, const CatalogScanMode& mode,
                       const MetadataByWorkspace& metadata) {
  // A callback that is not set counts as no home given; calling an empty std::function would
  // throw.
  auto home = context.sources.gemini_home ? context.sources.gemini_home() : std::nullopt;
  auto limit = mode.full() ? std::nullopt : std::optional<std::uint32_t>(reader_limit(mode));
  auto list = engine::gemini_history::list_gemini_sessions(w.path, limit, home);
  if (!list) return degraded("gemini", w.id, list.error());
  SourceRead out;
  out.statuses.push_back(
      build_success_source_status("gemini", list->size(), mode, SourceCompleteness::AuthoritativeEmpty, std::nullopt));
  out.entries.reserve(list->size());
  for (const auto& s : *list) out.entries.push_back(gemini_catalog_entry(s, w, metadata));
  return out;
}

SourceRead read_opencode(const CatalogContext& context, const types::WorkspaceEntry& w,
                         const WorkspacesById& registry, const MetadataByWorkspace& metadata) {
  SourceRead out;
  // OpenCode is read whole whatever the page needs, so never reported capped.
  auto full = CatalogScanMode::Full();
  if (!context.sources.opencode_sessions) {
    // With no way to list sessions the source reports a successful empty read, not a degraded one.
    out.statuses.push_back(build_success_source_status("opencode", 0, full, SourceCompleteness::AuthoritativeEmpty, {}));
    return out;
  }
  auto rows = context.sources.opencode_sessions(w.id);
  if (!rows) {
    // A CLI that is absent or disabled means no sessions, not a failure. The cases are told apart
    // by message text, so rewording either message where it is produced would make this source
    // degraded.
    if (rows.error().find("OpenCode CLI not found") != std::string::npos ||
        rows.error().find("OpenCode CLI is disabled in CLI validation settings") != std::string::npos) {
      out.statuses.push_back(
          build_success_source_status("opencode", 0, full, SourceCompleteness::AuthoritativeEmpty, {}));
      return out;
    }
    return degraded("opencode", w.id, rows.error());
  }
  // Counts the rows that pass the owner check, not those listed; a null row list leaves it at 0.
  std::size_t kept = 0;
  if (*rows)
    for (const auto& row : **rows) {
      // OpenCode lists a whole repository's sessions in each of its folders:
      // a row stays only with the workspace that strictly owns its folder.
      if (row.directory) {
        // The probe carries just enough for the owner lookup. A row without a folder skips the
        // check and stays with w.
        WorkspaceSessionCatalogEntry probe{.workspace_id = w.id, .engine = "opencode", .cwd = row.directory};
        auto owner = resolve_catalog_entry_attribution(registry, probe);
        if (owner.owner_id != w.id) continue;
      }
      out.entries.push_back(opencode_catalog_entry(row, w, metadata));
      ++kept;
    }
  out.statuses.push_back(
      build_success_source_status("opencode", kept, full, SourceCompleteness::AuthoritativeEmpty, {}));
  return out;
}

}  // namespace

// Lists already handed out stay valid through their shared pointers. A read under way during the
// call can still store its list afterwards.
void clear_catalog_caches() {
  {
    auto& memo = claude_facts_memo();
    std::lock_guard lock(memo.mutex);
    memo.lists.clear();
  }
  clear_opencode_listing_cache();
}

// Gives the workspace itself first, then its direct children; grandchildren are not followed, and
// a worktree stands alone. The entries are copied inside with(), so the result doesn't depend on
// the registry afterwards.
Result<std::vector<types::WorkspaceEntry>> catalog_workspace_scope(const WorkspaceRegistry& workspaces,
                                                                  const std::string& workspace_id) {
  return workspaces.with([&](const storage::WorkspaceMap& map) -> Result<std::vector<types::WorkspaceEntry>> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return Err("workspace not found");
    std::vector<types::WorkspaceEntry> scope{it->second};
    if (it->second.kind == types::WorkspaceKind::Worktree) return scope;
    std::vector<types::WorkspaceEntry> children;
    for (const auto& [id, w] : map)
      if (w.parent_id && *w.parent_id == workspace_id) children.push_back(w);
    // The id as last key settles ties of path and name, which keeps the order of the joined rows
    // the same from call to call.
    std::ranges::sort(children, [](const auto& a, const auto& b) {
      return std::tie(a.path, a.name, a.id) < std::tie(b.path, b.name, b.id);
    });
    scope.insert(scope.end(), children.begin(), children.end());
    return scope;
  });
}

MetadataByWorkspace read_catalog_metadata_for_scope(const std::filesystem::path& storage_path,
                                                    const std::vector<types::WorkspaceEntry>& scope,
                                                    std::vector<std::string>& partial_sources) {
  MetadataByWorkspace out;
  for (const auto& w : scope) {
    auto read = read_catalog_metadata(storage_path, w.id);
    if (!read) {
      log::warn("[session_management] catalog metadata of workspace {} unavailable: {}", w.id, read.error());
      partial_sources.push_back("catalog-metadata-unavailable");
      // An empty record keeps a key for each scope workspace, so one unreadable store costs its
      // own metadata and not the listing.
      out[w.id] = {};
      continue;
    }
    out[w.id] = std::move(*read);
  }
  return out;
}

Result<WorkspaceScopeCatalogData> build_workspace_scope_catalog_data(
    const CatalogContext& context, const std::string& workspace_id, const CatalogScanMode& mode,
    std::optional<types::WorkspaceSessionAttributionMode> attribution, const std::optional<std::string>& engine) {
  const auto& registry = *context.workspaces;
  auto scope = TRY(catalog_workspace_scope(registry, workspace_id));
  // The whole registry is copied, not just the scope, as the owner of a session can be a workspace
  // outside it.
  auto snapshot = registry.with([](const storage::WorkspaceMap& map) {
    return WorkspacesById(map.begin(), map.end());
  });
  WorkspaceScopeCatalogData data;
  auto metadata = read_catalog_metadata_for_scope(context.storage_path, scope, data.partial_sources);
  // The scope holds at least the workspace itself, so front() is valid here.
  data.is_worktree = scope.front().kind == types::WorkspaceKind::Worktree;
  std::set<std::string> scope_ids;
  for (const auto& w : scope) {
    data.owner_workspace_ids.push_back(w.id);
    scope_ids.insert(w.id);
    data.scope_workspaces[w.id] = w;
  }

  // Every source of every scope workspace at once; appended in scope order,
  // Codex, Claude, Gemini, OpenCode.
  struct Pending {
    std::string engine;
    std::string workspace_id;
    bool bounded;
  };
  // pending[i] describes pieces[i], and the results are waited for by that same index. The engine
  // filter must therefore return before either list grows.
  std::vector<Pending> pending;
  std::vector<std::function<SourceRead()>> pieces;
  auto start = [&](std::string source, const types::WorkspaceEntry& w, std::function<SourceRead()> fn, bool bounded) {
    if (engine && *engine != source) return;
    pending.push_back({std::move(source), w.id, bounded});
    pieces.emplace_back([fn = std::move(fn)]() -> SourceRead {
      // An exception becomes a degraded result of this one read, under the reason
      // "catalog-history-unavailable", and the other reads go on.
      try {
        return fn();
      } catch (const std::exception& e) {
        return degraded("catalog", "", e.what());
      }
    });
  };
  // A read that timed out can still be running when this function returns, so the reads share
  // ownership of these maps instead of referring to locals. The local metadata is moved from here
  // on; use shared_metadata.
  auto shared_metadata = std::make_shared<const MetadataByWorkspace>(std::move(metadata));
  auto shared_registry = std::make_shared<const WorkspacesById>(std::move(snapshot));
  auto shared_scope_ids = std::make_shared<const std::set<std::string>>(scope_ids);
  for (const auto& w : scope) {
    start("codex", w, [&registry, w, mode, m = shared_metadata] { return read_codex(registry, w, mode, *m); }, true);
    start("claude", w,
          [context, w, mode, attribution, r = shared_registry, m = shared_metadata, ids = shared_scope_ids] {
            return read_claude(context, w, mode, attribution, *r, *m, *ids);
          },
          true);
    start("gemini", w, [context, w, mode, m = shared_metadata] { return read_gemini(context, w, mode, *m); }, true);
    start("opencode", w,
          [context, w, r = shared_registry, m = shared_metadata] { return read_opencode(context, w, *r, *m); }, false);
  }
  auto tasks = core::fan_out(std::move(pieces));
  std::vector<SourceRead> reads;
  reads.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto& p = pending[i];
    // The time starts when the loop reaches a read, not when the read starts, so time spent
    // waiting for earlier reads doesn't count against later ones.
    auto deadline = p.bounded ? core::Deadline::after(kCatalogSourceTimeout.get()) : core::Deadline::infinity();
    auto done = tasks.wait(i, deadline);
    reads.push_back(done ? std::move(*done)
                         : degraded(p.engine, p.workspace_id,
                                    done.error().kind == core::OneShotError::Timeout ? "session scan timed out"
                                                                                      : done.error().message));
  }
  // Sized once, with room for the missing sessions the metadata names: a
  // whole scope's rows are large, and a list grown by doubling held them
  // twice while it moved.
  std::size_t rows = 0;
  for (const auto& read : reads) rows += read.entries.size();
  // An upper estimate for the reserve: a session both archived and in a folder is counted twice,
  // which costs some room but no correctness.
  for (const auto& [id, m] : *shared_metadata)
    rows += m.archived_at_by_session_id.size() + m.folder_id_by_session_id.size() + m.auto_session_by_session_id.size();
  data.entries.reserve(rows);
  std::vector<WorkspaceSessionCatalogSourceStatus> statuses;
  for (auto& read : reads) {
    for (auto& e : read.entries) data.entries.push_back(std::move(e));
    // Swapping with an empty vector frees the moved-from buffer at once; clear() would keep its
    // capacity until reads is destroyed.
    std::vector<WorkspaceSessionCatalogEntry>().swap(read.entries);
    for (auto& s : read.statuses) statuses.push_back(std::move(s));
    for (auto& s : read.partial_sources) data.partial_sources.push_back(std::move(s));
  }
  data.source_statuses = normalize_source_statuses(std::move(statuses));
  // Runs after all rows are joined and the statuses normalised, as it takes both to add the
  // sessions that the metadata names.
  push_orphan_entries_for_scope(data.entries, scope, *shared_metadata, data.source_statuses);
  apply_children_counts(data.entries);
  std::unordered_set<std::string> seen;
  // The first row of a key stays, so the joining order decides between doubles. The key includes
  // the workspace: one session id under two workspaces keeps both rows.
  std::erase_if(data.entries, [&](const WorkspaceSessionCatalogEntry& e) {
    return !seen.insert(e.engine + "::" + e.workspace_id + "::" + e.session_id).second;
  });
  data.partial_sources = normalize_partial_sources(data.partial_sources);
  return data;
}

}  // namespace tolvex::session_management
