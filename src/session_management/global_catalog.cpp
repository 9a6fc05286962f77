/*
 * Gathers the sessions of several engines across the registered workspaces into one catalog
 * without duplicates, and pages it either whole or cut down to the sessions related to one
 * workspace. The builder copies the registry, loads the workspaces' metadata, fans out the
 * per-workspace reads and scans the Codex homes while those run. The results meet in a map keyed
 * by engine and session, where one owner per session is picked. A failed history read adds a name
 * to the partial sources and the listing goes on, whereas a failed Codex scan fails the listing.
 */
#include "session_management/global_catalog.h"

#include <limits>
#include <map>
#include <set>

#include "claude_home/claude_home.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/claude_history/records.h"
#include "engine/claude_history/scan.h"
#include "engine/gemini_history/history.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/session_roots.h"
#include "session_management/inputs.h"

namespace tolvex::session_management {

namespace {

// Bounds the wait for the Codex scan; passing it fails the whole build, since there is no partial
// result to take from the scan.
inline const core::NamedTimeout kGlobalCodexScanTimeout{"session_management.global_codex_scan",
                                                        std::chrono::seconds(60)};

// One entry per engine and session: a registered owner beats none; then the
// newer one; on equal times the smaller workspace id, so the answer does not
// depend on the order the workspaces were read in.
void merge_entry(std::map<std::string, WorkspaceSessionCatalogEntry>& merged, WorkspaceSessionCatalogEntry entry) {
  // The engine is part of the key, so equal ids of two engines stay apart; a Claude session "abc"
  // gets "claude::claude:abc", because its session_id already carries the prefix.
  auto key = entry.engine + "::" + entry.session_id;
  auto it = merged.find(key);
  if (it == merged.end()) {
    merged.emplace(std::move(key), std::move(entry));
    return;
  }
  auto& kept = it->second;
  bool kept_unassigned = kept.workspace_id == kGlobalUnassignedWorkspaceId;
  bool new_unassigned = entry.workspace_id == kGlobalUnassignedWorkspaceId;
  // Exactly one side has a registered owner here, so times are not compared: an owned entry from
  // time 100 replaces an unassigned one from time 200.
  if (kept_unassigned != new_unassigned) {
    if (kept_unassigned) kept = std::move(entry);
    return;
  }
  // With equal times, "ws-a" replaces "ws-b" if it comes second and stays if it came first. On a
  // full tie the kept entry stays.
  if (entry.updated_at > kept.updated_at ||
      (entry.updated_at == kept.updated_at && entry.workspace_id < kept.workspace_id))
    kept = std::move(entry);
}

// None asks the readers for no limit. A target is clamped before it is narrowed, because a plain
// cast would wrap: 4294967296 would become a limit of 0 instead of 4294967295.
std::optional<std::uint32_t> reader_limit_of(const CatalogScanMode& mode) {
  if (mode.full()) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*mode.target, std::numeric_limits<std::uint32_t>::max()));
}

// What one fanned-out read hands back. Each read fills its own value, so the reads need no lock
// between them; the builder merges the values afterwards.
struct WorkspaceRead {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  std::vector<std::string> partial_sources;
};

// Owner and matched workspace both start as the workspace whose history is being read; title,
// times and attribution are left to the caller.
WorkspaceSessionCatalogEntry related_base(std::string session_id, const types::WorkspaceEntry& w, std::string engine) {
  WorkspaceSessionCatalogEntry e;
  e.session_id = std::move(session_id);
  e.workspace_id = w.id;
  e.workspace_label = w.name;
  e.matched_workspace_id = w.id;
  e.matched_workspace_label = w.name;
  e.engine = std::move(engine);
  return e;
}

// Reads Claude and Gemini one after the other for a single workspace. The two are independent: if
// one fails, its name goes into partial_sources and the other's entries are still returned.
WorkspaceRead read_workspace(const CatalogContext& context, const types::WorkspaceEntry& w, const CatalogScanMode& mode,
                             const std::optional<std::string>& engine_filter, const WorkspacesById& workspaces,
                             const MetadataByWorkspace& metadata) {
  WorkspaceRead out;
  // Null when the workspace has no metadata loaded; its sessions then get no archive time here.
  // The pointer goes into the shared metadata map, which must outlive this call.
  const auto* own = [&]() -> const WorkspaceSessionCatalogMetadata* {
    auto it = metadata.find(w.id);
    return it == metadata.end() ? nullptr : &it->second;
  }();
  if (!engine_filter || *engine_filter == "claude") {
    // The source callbacks may be unset, so they are tested before the call; without a config the
    // home is resolved with no override.
    auto config = context.sources.claude_config ? context.sources.claude_config() : std::nullopt;
    std::optional<claude_home::ClaudeHomeOverride> home_override;
    if (config) home_override = claude_home::ClaudeHomeOverride{config->home_dir};
    auto home = claude_home::resolve_effective_claude_home(home_override);
    // An unknown home is turned into an error of the same type as a failed read, so both take the
    // one branch below.
    Result<std::vector<engine::claude_history::ClaudeSessionSummary>> list =
        home ? engine::claude_history::list_claude_sessions_from_base_dir(*home / "projects", w.path,
                                                                          build_claude_attribution_scopes(w),
                                                                          reader_limit_of(mode))
             : Err("Cannot determine Claude home directory");
    if (!list) {
      log::warn("[session_management.list_global_codex_sessions] claude history unavailable for workspace {}: {}",
                w.id, list.error());
      out.partial_sources.push_back("claude-history-unavailable");
    } else {
      for (const auto& s : *list) {
        // The catalog id is prefixed and the raw id goes into canonical_session_id: "abc" gives
        // "claude:abc" and "abc". The parent id gets the same prefix, or it would not equal the
        // session_id of the parent's entry.
        auto e = related_base("claude:" + s.session_id, w, "claude");
        e.canonical_session_id = s.session_id;
        if (s.parent_session_id) e.parent_session_id = "claude:" + *s.parent_session_id;
        e.title = s.first_message;
        // Negative times become 0, so such a session counts as the oldest when entries are merged.
        e.updated_at = s.updated_at < 0 ? 0 : s.updated_at;
        e.size_bytes = s.file_size_bytes;
        e.cwd = s.cwd;
        e.attribution_status = s.attribution_status.value_or("strict-match");
        e.attribution_reason = s.attribution_reason;
        // Looked up with the prefixed id in this workspace's own record, before the attribution
        // step below is given the entry.
        if (own) e.archived_at = archived_at_for_session(*own, w.id, e.session_id);
        apply_strict_attribution_owner(e, workspaces, metadata);
        out.entries.push_back(finalize_existing_catalog_entry(std::move(e), metadata));
      }
    }
  }
  if (!engine_filter || *engine_filter == "gemini") {
    auto home = context.sources.gemini_home ? context.sources.gemini_home() : std::nullopt;
    auto list = engine::gemini_history::list_gemini_sessions(w.path, reader_limit_of(mode), home);
    if (!list) {
      log::warn("[session_management.list_global_codex_sessions] gemini history unavailable for workspace {}: {}",
                w.id, list.error());
      out.partial_sources.push_back("gemini-history-unavailable");
    } else {
      for (const auto& s : *list) {
        auto e = related_base("gemini:" + s.session_id, w, "gemini");
        e.canonical_session_id = s.session_id;
        e.title = s.first_message;
        e.updated_at = s.updated_at < 0 ? 0 : s.updated_at;
        e.size_bytes = s.file_size_bytes;
        // Gemini sessions are listed by the workspace path alone, without attribution scopes, so
        // the status is fixed and no owner step follows.
        e.attribution_status = "strict-match";
        if (own) e.archived_at = archived_at_for_session(*own, w.id, e.session_id);
        out.entries.push_back(finalize_existing_catalog_entry(std::move(e), metadata));
      }
    }
  }
  return out;
}

// The OpenCode sessions each workspace strictly owns, as its own list shows
// them (OpenCode lists a whole repository's sessions in each of its folders).
WorkspaceRead read_workspace_opencode(const CatalogContext& context, const types::WorkspaceEntry& w,
                                      const WorkspacesById& workspaces, const MetadataByWorkspace& metadata) {
  WorkspaceRead out;
  // Having no OpenCode source is not a failure: the result is empty and no partial source is
  // named.
  if (!context.sources.opencode_sessions) return out;
  auto rows = context.sources.opencode_sessions(w.id);
  if (!rows) {
    // A CLI that is not installed or is switched off is a normal state and stays silent. It is
    // recognised by the text of the error, so these strings must match the wording the source
    // uses.
    if (rows.error().find("OpenCode CLI not found") == std::string::npos &&
        rows.error().find("OpenCode CLI is disabled in CLI validation settings") == std::string::npos) {
      log::warn("[session_management.list_global_codex_sessions] opencode history unavailable for workspace {}: {}",
                w.id, rows.error());
      out.partial_sources.push_back("opencode-history-unavailable");
    }
    return out;
  }
  // A successful answer may still hold no list, which has to be ruled out before the second
  // dereference.
  if (!*rows) return out;
  for (const auto& row : **rows) {
    // If folders A and B of one repository both list a session that resolves to B, the read for A
    // skips it and the read for B keeps it. A row without a directory gives nothing to resolve and
    // stays with the workspace that listed it.
    if (row.directory) {
      WorkspaceSessionCatalogEntry probe{.workspace_id = w.id, .engine = "opencode", .cwd = row.directory};
      if (resolve_catalog_entry_attribution(workspaces, probe).owner_id != w.id) continue;
    }
    out.entries.push_back(opencode_catalog_entry(row, w, metadata));
  }
  return out;
}

}  // namespace

// The filter is compared as it stands, so it must already be lower case: "Codex" would match no
// branch and give an empty catalog. An error can come from the Codex scan alone.
Result<GlobalCatalog> build_global_engine_catalog_entries(const CatalogContext& context, const CatalogScanMode& mode,
                                                          const std::optional<std::string>& engine_filter,
                                                          bool with_opencode) {
  const auto& registry = *context.workspaces;
  // Copied under the registry's lock so that the slow reads below run without holding it.
  auto workspaces = registry.with([](const storage::WorkspaceMap& map) { return WorkspacesById(map.begin(), map.end()); });
  std::vector<types::WorkspaceEntry> all;
  for (const auto& [id, w] : workspaces) all.push_back(w);
  GlobalCatalog out;
  // Shared and const because the pieces run concurrently and may still be running when a failed
  // Codex scan makes this function return early; their reference keeps the maps alive.
  auto metadata = std::make_shared<const MetadataByWorkspace>(
      read_catalog_metadata_for_scope(context.storage_path, all, out.partial_sources));
  auto shared_workspaces = std::make_shared<const WorkspacesById>(workspaces);

  // Every workspace's Claude and Gemini sessions at once, beside the Codex scan.
  std::vector<std::function<WorkspaceRead()>> pieces;
  if (!engine_filter || *engine_filter == "claude" || *engine_filter == "gemini")
    for (const auto& w : all)
      pieces.emplace_back([context, w, mode, engine_filter, shared_workspaces, metadata] {
        return read_workspace(context, w, mode, engine_filter, *shared_workspaces, *metadata);
      });
  if (with_opencode && (!engine_filter || *engine_filter == "opencode"))
    for (const auto& w : all)
      pieces.emplace_back([context, w, shared_workspaces, metadata] {
        return read_workspace_opencode(context, w, *shared_workspaces, *metadata);
      });
  auto reads = core::fan_out(std::move(pieces));

  std::map<std::string, WorkspaceSessionCatalogEntry> merged;
  if (!engine_filter || *engine_filter == "codex") {
    auto roots = registry.with(
        [](const storage::WorkspaceMap& map) { return local_usage::resolve_sessions_roots_with_diagnostics(map, std::nullopt); });
    // Degraded Codex homes are logged but not added to partial_sources; the scan goes on with the
    // roots that were resolved.
    for (const auto& d : roots.diagnostics) log::warn("[local_usage.codex] provider home source degraded for global scan: {}", d);
    // The scan runs on the blocking pool while this thread waits up to the deadline. A bounded
    // mode asks for the newest sessions up to its target, for example 200, and a full mode sets no
    // bound.
    auto done = core::blocking_pool().run(
        [roots = roots.roots, mode] {
          return local_usage::newest_codex_session_summary_refs(
              std::nullopt, roots, mode.full() ? std::nullopt : std::optional<std::size_t>(*mode.target));
        },
        core::Deadline::after(kGlobalCodexScanTimeout.get()));
    // A timeout gets its own fixed text and other failures pass on their message. Either way the
    // results of the workspace reads are dropped.
    if (!done)
      return Err(done.error().kind == core::OneShotError::Timeout ? std::string("global codex session scan timed out")
                                                                  : done.error().message);
    for (const auto& s : *done) merge_entry(merged, build_global_codex_catalog_entry(*s, workspaces, *metadata));
  }
  // Collected in index order, not in order of completion, so a full tie in the merge is settled
  // the same way however the reads are timed.
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto done = reads.wait(i);
    if (!done) continue;
    for (auto& e : done->entries) merge_entry(merged, std::move(e));
    for (auto& p : done->partial_sources) out.partial_sources.push_back(std::move(p));
  }
  out.entries.reserve(merged.size());
  for (auto& [key, e] : merged) out.entries.push_back(std::move(e));
  // Runs after the merge, when a session read through several workspaces is a single entry and
  // cannot be counted twice.
  apply_children_counts(out.entries);
  // Several workspaces can report the same name, such as "claude-history-unavailable", so the list
  // is normalised once at the end.
  out.partial_sources = normalize_partial_sources(out.partial_sources);
  return out;
}

Result<WorkspaceSessionCatalogPage> list_global_codex_sessions_core(const CatalogContext& context,
                                                                    const std::optional<WorkspaceSessionCatalogQuery>& q,
                                                                    const std::optional<std::string>& cursor,
                                                                    std::optional<std::uint32_t> limit) {
  auto query = q.value_or(WorkspaceSessionCatalogQuery{});
  auto mode = build_catalog_scan_mode(query, cursor, limit);
  // The scan gets no engine filter even if the query names an engine; the query is applied when
  // the page is built.
  auto global = TRY(build_global_engine_catalog_entries(context, mode, std::nullopt, true));
  return build_catalog_page(std::move(global.entries), query, cursor, limit, join_partial_sources(global.partial_sources),
                            {});
}

// Replaces whatever engine the caller asked for and leaves the other query fields as they were.
WorkspaceSessionCatalogQuery force_codex_related_query(const std::optional<WorkspaceSessionCatalogQuery>& query) {
  auto out = query.value_or(WorkspaceSessionCatalogQuery{});
  out.engine = "codex";
  return out;
}

// Builds the catalog of all workspaces, then drops what the workspace's own scope owns and what
// cannot be inferred as related to it. The query, cursor and limit also set how far the scan
// reads.
Result<WorkspaceSessionCatalogPage> list_project_related_sessions_core(
    const CatalogContext& context, const std::string& raw_workspace_id,
    const std::optional<WorkspaceSessionCatalogQuery>& q, const std::optional<std::string>& cursor,
    std::optional<std::uint32_t> limit) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  auto workspaces = context.workspaces->with(
      [](const storage::WorkspaceMap& map) { return WorkspacesById(map.begin(), map.end()); });
  // The iterator points into the local copy of the registry and is used again in the loop below,
  // so that copy must not be changed in between.
  auto target = workspaces.find(workspace_id);
  if (target == workspaces.end()) return Err("workspace not found");
  auto scope = TRY(catalog_workspace_scope(*context.workspaces, workspace_id));
  std::set<std::string> scope_ids;
  for (const auto& w : scope) scope_ids.insert(w.id);
  auto query = q.value_or(WorkspaceSessionCatalogQuery{});
  auto mode = build_catalog_scan_mode(query, cursor, limit);
  std::optional<std::string> engine_filter;
  // The builder expects a lower-case name or none: " Claude " becomes "claude", and a blank engine
  // means no filter.
  if (query.engine) {
    std::string e(unicode::trim(*query.engine));
    for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!e.empty()) engine_filter = e;
  }
  auto global = TRY(build_global_engine_catalog_entries(context, mode, engine_filter));
  std::vector<WorkspaceSessionCatalogEntry> kept;
  for (auto& e : global.entries) {
    // Sessions owned inside the workspace's scope are not "related" ones, so they are left out
    // before any inference.
    if (scope_ids.contains(e.workspace_id)) continue;
    auto related = infer_related_attribution_for_workspace(workspaces, target->second, e);
    if (!related || related->status != "inferred-related") continue;
    // The inferred attribution is written into the entry before it is moved away; without it the
    // page would show the attribution from the global build.
    apply_attribution_to_entry(e, *related);
    kept.push_back(std::move(e));
  }
  // Filtering comes before paging, so the cursor and limit count related sessions and not the ones
  // dropped above.
  return build_catalog_page(std::move(kept), query, cursor, limit, join_partial_sources(global.partial_sources), {});
}

}  // namespace tolvex::session_management
