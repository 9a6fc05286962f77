/*
 * Turns session records of Codex, Claude, Gemini and OpenCode into catalog rows and decides which
 * workspace owns each. A builder starts a row under a workspace, copies the source's fields and
 * looks up the archive time; the per-workspace Codex, Gemini and OpenCode builders then pass it
 * through finalize_existing_catalog_entry for provider, folder and auto-session mark. Attribution
 * compares the row's cwd with the workspaces' paths and may move the row, after which the archive
 * time is read again, as metadata belongs to one workspace. push_orphan_entries_for_scope needs
 * the finished list, since it adds what the metadata names and the list lacks.
 */
#include "session_management/catalog_entries.h"

#include <algorithm>
#include <set>

#include "core/unicode.h"
#include "engine/claude_history/records.h"
#include "engine/gemini_history/records.h"
#include "engine/opencode/parse_helpers.h"
#include "session_logs/paths.h"
#include "session_management/catalog_page.h"
#include "session_management/provider_bindings.h"
#include "session_management/folders.h"
#include "session_management/metadata_store.h"
#include "session_management/source_status.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::session_management {

namespace {

// Only the first argument is lower-cased, so name must be written in lower case: an engine of
// "Codex" matches the name "codex".
bool is_engine(std::string_view engine, std::string_view name) {
  if (engine.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(engine[i])) != name[i]) return false;
  return true;
}

// Negative times become 0, the value an undated row carries, so both end up last in the
// newest-first order.
std::int64_t not_negative(std::int64_t ms) { return ms < 0 ? 0 : ms; }

// The pointer reaches into the map and lives only as long as its element. Null means the workspace
// has no metadata, which callers take as nothing archived, filed or marked.
const WorkspaceSessionCatalogMetadata* metadata_of(const MetadataByWorkspace& metadata, const std::string& id) {
  auto it = metadata.find(id);
  return it == metadata.end() ? nullptr : &it->second;
}

// The profile name also replaces source_label, so a bound row shows its provider instead of the
// label built from the summary's source and provider.
void set_binding(WorkspaceSessionCatalogEntry& entry, const CodexProviderBinding& b) {
  entry.provider_profile_id = b.provider_profile_id;
  entry.provider_profile_source = b.provider_profile_source;
  entry.provider_profile_name = b.provider_profile_name;
  entry.provider_availability = b.provider_availability;
  entry.source_label = b.provider_profile_name;
}

// Drops both kinds of slash so that "/repo/" and "/repo" compare equal. A bare "/" becomes empty,
// which is why the exact comparison in resolve_catalog_entry_attribution tests for an empty cwd.
std::string trim_path_end(std::string_view path) {
  auto t = unicode::trim(path);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
  return std::string(t);
}

// A worktree stands for its parent: main workspace w1 and its worktree w2 both give "w1". A
// worktree without a parent id forms a family of its own.
std::string family_key(const types::WorkspaceEntry& w) {
  if (w.kind == types::WorkspaceKind::Worktree && w.parent_id) return *w.parent_id;
  return w.id;
}

// The strict match to the given workspace is a starting value; builders and the attribution step
// overwrite it where they know better.
WorkspaceSessionCatalogEntry base_entry(std::string session_id, const types::WorkspaceEntry& workspace,
                                        std::string engine) {
  WorkspaceSessionCatalogEntry e;
  e.session_id = std::move(session_id);
  e.workspace_id = workspace.id;
  e.workspace_label = workspace.name;
  e.engine = std::move(engine);
  e.attribution_status = "strict-match";
  e.matched_workspace_id = workspace.id;
  e.matched_workspace_label = workspace.name;
  return e;
}

SessionCatalogAttribution strict(const types::WorkspaceEntry& w, std::string confidence, std::string reason) {
  return {w.id, w.name, "strict-match", std::move(confidence), std::move(reason)};
}
SessionCatalogAttribution unassigned(std::string reason) {
  return {std::nullopt, std::nullopt, "unassigned", "low", std::move(reason)};
}

// True when a Claude row was placed by its project directory in a known workspace of another
// family than the candidate. An owner id that is not in the map cannot be compared and counts as
// no conflict.
bool claude_project_dir_owner_conflicts(const WorkspaceSessionCatalogEntry& entry,
                                        const types::WorkspaceEntry& candidate, const WorkspacesById& workspaces) {
  if (!is_engine(entry.engine, "claude") || entry.attribution_reason != "claude-project-directory") return false;
  if (entry.workspace_id == candidate.id) return false;
  auto it = workspaces.find(entry.workspace_id);
  return it != workspaces.end() && !is_same_workspace_family(it->second, candidate);
}

}  // namespace

// Metadata may hold a session under its stable key or under one of its folder assignment keys, so
// a lookup has to try them all. A stable key already on the row wins over building one; a built
// key contains workspace_id, so set that field first.
std::vector<std::string> catalog_metadata_lookup_keys_for_entry(const WorkspaceSessionCatalogEntry& entry) {
  std::vector<std::string> keys{entry.stable_session_key && !unicode::trim(*entry.stable_session_key).empty()
                                    ? std::string(unicode::trim(*entry.stable_session_key))
                                    : build_catalog_entry_stable_key(entry)};
  for (auto& k : folder_assignment_keys_for_session(entry.session_id, entry.engine)) keys.push_back(std::move(k));
  // std::unique removes adjacent repeats only, hence the sort before it.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The engine is read from the id itself, so callers pass the id as the catalog writes it:
// "claude:abc" for Claude, the bare thread id for Codex.
std::optional<std::int64_t> archived_at_for_session(const WorkspaceSessionCatalogMetadata& metadata,
                                                    std::string_view workspace_id, std::string_view session_id) {
  auto engine = parse_catalog_identity(session_id).engine;
  if (const auto* at = find_by_keys(metadata.archived_at_by_session_id,
                                    catalog_metadata_lookup_keys_for_session(workspace_id, session_id, engine)))
    return *at;
  return std::nullopt;
}

// The counterpart of the "missing-on-disk" state that orphan rows get: the three fields belong
// together and must change together.
void mark_entry_as_existing_on_disk(WorkspaceSessionCatalogEntry& entry) {
  entry.exists_on_disk = true;
  entry.inconsistency_code.reset();
  entry.delete_mode = "physical";
}

// Fills in the provider from the profile id alone, for a Codex row that has no complete provider
// yet. A row with both a name and an availability is left as it is, so a binding set earlier is
// not overwritten.
void apply_codex_provider_home_binding_fallback(WorkspaceSessionCatalogEntry& entry) {
  if (!is_engine(entry.engine, "codex")) return;
  if (entry.provider_profile_name && entry.provider_availability) return;
  if (!entry.provider_profile_id) return;
  // A blank profile id names no profile, so the row keeps what its summary gave.
  auto id = unicode::trim(*entry.provider_profile_id);
  if (id.empty()) return;
  set_binding(entry, vendors::provider_profile::codex_provider_binding_for_profile_id(std::string(id)));
}

// Expects workspace_id to be final, because the binding, the folder and the mark are all looked up
// in that workspace's metadata. It does not touch archived_at, which the builders set beforehand.
WorkspaceSessionCatalogEntry finalize_existing_catalog_entry(WorkspaceSessionCatalogEntry entry,
                                                             const MetadataByWorkspace& metadata) {
  mark_entry_as_existing_on_disk(entry);
  const auto* own = metadata_of(metadata, entry.workspace_id);
  // The same key order as the thread's own commands, so the catalog shows the
  // provider that resume, fork and delete use.
  if (own && is_engine(entry.engine, "codex"))
    if (const auto* binding =
            find_codex_provider_binding(own->codex_provider_binding_by_session_id, entry.workspace_id, entry.session_id))
      set_binding(entry, *binding);
  // Has to follow the saved binding: the fallback steps back only once name and availability are
  // filled.
  apply_codex_provider_home_binding_fallback(entry);
  auto keys = catalog_metadata_lookup_keys_for_entry(entry);
  // The folder comes from metadata alone; a value the row brought along is dropped even when the
  // workspace has no metadata.
  entry.folder_id.reset();
  if (own)
    if (const auto* folder = find_by_keys(own->folder_id_by_session_id, keys)) entry.folder_id = *folder;
  if (own)
    if (const auto* mark = find_by_keys(own->auto_session_by_session_id, keys)) {
      entry.auto_session = *mark;
      // The system folder overrides the folder assigned above, so a system session cannot show up
      // in a user's folder.
      if (mark->visibility == AutoSessionVisibility::SystemAuto) entry.folder_id = std::string(kSystemAutoFolderId);
    }
  return entry;
}

namespace {

// What a Codex entry takes from its session summary, in a workspace's list
// and in the global one alike.
void copy_codex_summary_fields(WorkspaceSessionCatalogEntry& e, const types::LocalUsageSessionSummary& summary) {
  e.canonical_session_id = summary.session_id;
  e.title = summary.summary.value_or("Codex Session");
  e.updated_at = not_negative(summary.timestamp);
  e.source = summary.source;
  // May be replaced later by the profile name, when a provider binding is applied to the row.
  e.source_label = build_source_label(summary.source, summary.provider);
  e.provider_profile_id = summary.provider_profile_id;
  e.provider_profile_source = summary.provider_profile_source;
  e.provider_profile_name = summary.provider_profile_name;
  e.provider_availability = summary.provider_availability;
  e.size_bytes = summary.file_size_bytes;
  e.cwd = summary.cwd;
  e.physical_path = summary.physical_path;
  e.parent_session_id = summary.parent_session_id;
}

}  // namespace

// The archive time is looked up with the summary's bare thread id, as Codex rows carry no engine
// prefix.
WorkspaceSessionCatalogEntry codex_catalog_entry(const types::LocalUsageSessionSummary& summary,
                                                 const types::WorkspaceEntry& workspace,
                                                 const MetadataByWorkspace& metadata) {
  auto e = base_entry(summary.session_id, workspace, "codex");
  copy_codex_summary_fields(e, summary);
  if (const auto* own = metadata_of(metadata, workspace.id))
    e.archived_at = archived_at_for_session(*own, workspace.id, summary.session_id);
  return finalize_existing_catalog_entry(std::move(e), metadata);
}

// Lists a thread without knowing its workspace in advance. The row starts under the global
// unassigned id and moves to a workspace only if its cwd leads to one; otherwise it stays there
// without archive time or mark.
WorkspaceSessionCatalogEntry build_global_codex_catalog_entry(const types::LocalUsageSessionSummary& summary,
                                                              const WorkspacesById& workspaces,
                                                              const MetadataByWorkspace& metadata) {
  WorkspaceSessionCatalogEntry e;
  e.session_id = summary.session_id;
  e.workspace_id = std::string(kGlobalUnassignedWorkspaceId);
  e.engine = "codex";
  copy_codex_summary_fields(e, summary);
  apply_attribution_to_entry(e, resolve_catalog_entry_attribution(workspaces, e));
  if (e.matched_workspace_id)
    if (auto it = workspaces.find(*e.matched_workspace_id); it != workspaces.end()) {
      // The id must change before the lookup keys are built, since the stable key contains it:
      // thread t9 owned by w1 is stored under "codex:w1:t9".
      e.workspace_id = it->second.id;
      e.workspace_label = it->second.name;
      e.archived_at.reset();
      if (const auto* own = metadata_of(metadata, e.workspace_id)) {
        auto keys = catalog_metadata_lookup_keys_for_entry(e);
        if (const auto* at = find_by_keys(own->archived_at_by_session_id, keys)) e.archived_at = *at;
        // A thread this program started for itself (a title's helper thread)
        // keeps its mark here too, so the listing across workspaces hides it
        // as the workspace's own list does.
        if (const auto* mark = find_by_keys(own->auto_session_by_session_id, keys)) e.auto_session = *mark;
      }
    }
  mark_entry_as_existing_on_disk(e);
  apply_codex_provider_home_binding_fallback(e);
  return e;
}

// Leaves out finalize_existing_catalog_entry, so the folder, the auto-session mark and the on-disk
// state are not filled here. metadata may be null; the archive time then stays unset.
WorkspaceSessionCatalogEntry build_claude_catalog_entry_from_fact(
    const engine::claude_history::ClaudeSessionSourceFact& fact, const types::WorkspaceEntry& workspace,
    const WorkspaceSessionCatalogMetadata* metadata) {
  auto e = base_entry("claude:" + fact.canonical_session_id, workspace, "claude");
  e.canonical_session_id = fact.canonical_session_id;
  // The parent gets the same prefix as session_id, because the folder inheritance and the child
  // counts find a parent by comparing these two strings.
  if (fact.parent_session_id) e.parent_session_id = "claude:" + *fact.parent_session_id;
  e.title = fact.first_real_user_message.value_or("Claude Session");
  e.updated_at = not_negative(fact.updated_at);
  if (metadata) e.archived_at = archived_at_for_session(*metadata, workspace.id, e.session_id);
  // Any health other than "partial", in whatever letter case, counts as complete.
  bool partial = unicode::to_lower(fact.source_health) == "partial";
  e.source_completeness = partial ? SourceCompleteness::Partial : SourceCompleteness::Complete;
  if (partial) e.source_status_reason = "claude-source-diagnostics";
  e.size_bytes = fact.file_size_bytes;
  e.cwd = fact.cwd;
  // Replaces the strict match from base_entry. The reason matters later:
  // "claude-project-directory" lets a row without cwd keep its workspace and can veto an owner
  // found by cwd.
  e.attribution_status = fact.attribution_status;
  e.attribution_reason = fact.attribution_reason;
  e.physical_path = fact.physical_path;
  return e;
}

// The archive lookup uses the prefixed id, "gemini:" and the raw one, while canonical_session_id
// keeps the raw id from which the stable key is built.
WorkspaceSessionCatalogEntry gemini_catalog_entry(const engine::gemini_history::GeminiSessionSummary& summary,
                                                  const types::WorkspaceEntry& workspace,
                                                  const MetadataByWorkspace& metadata) {
  auto e = base_entry("gemini:" + summary.session_id, workspace, "gemini");
  e.canonical_session_id = summary.session_id;
  e.title = summary.first_message;
  e.updated_at = not_negative(summary.updated_at);
  if (const auto* own = metadata_of(metadata, workspace.id))
    e.archived_at = archived_at_for_session(*own, workspace.id, e.session_id);
  e.size_bytes = summary.file_size_bytes;
  return finalize_existing_catalog_entry(std::move(e), metadata);
}

WorkspaceSessionCatalogEntry opencode_catalog_entry(const engine::opencode::OpenCodeSessionEntry& row,
                                                    const types::WorkspaceEntry& workspace,
                                                    const MetadataByWorkspace& metadata) {
  auto e = base_entry("opencode:" + row.session_id, workspace, "opencode");
  e.canonical_session_id = row.session_id;
  e.title = row.title;
  // A session without a time gets 0 and so sorts after the dated ones.
  e.updated_at = row.updated_at ? not_negative(*row.updated_at) : 0;
  if (const auto* own = metadata_of(metadata, workspace.id))
    e.archived_at = archived_at_for_session(*own, workspace.id, e.session_id);
  return finalize_existing_catalog_entry(std::move(e), metadata);
}

// Call it once every source has been appended and rows have their final workspace; a session still
// filed elsewhere would otherwise be reported as missing. Workspaces without metadata add nothing.
void push_orphan_entries_for_scope(std::vector<WorkspaceSessionCatalogEntry>& entries,
                                   const std::vector<types::WorkspaceEntry>& scope, const MetadataByWorkspace& metadata,
                                   const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses) {
  for (const auto& workspace : scope) {
    const auto* own = metadata_of(metadata, workspace.id);
    if (!own) continue;
    std::set<std::string> known;
    // Collects all keys under which the listed sessions of this workspace could be stored, so that
    // a metadata key of either form is recognised.
    for (const auto& e : entries)
      if (e.workspace_id == workspace.id)
        for (auto& k : catalog_metadata_lookup_keys_for_entry(e)) known.insert(std::move(k));
    // A session named only by a provider binding is not a candidate: just the archive, folder and
    // auto-session maps are gathered.
    std::set<std::string> candidates;
    for (const auto& [k, v] : own->archived_at_by_session_id) candidates.insert(k);
    for (const auto& [k, v] : own->folder_id_by_session_id) candidates.insert(k);
    for (const auto& [k, v] : own->auto_session_by_session_id) candidates.insert(k);
    // One row per missing session, not per key it is stored under: keys
    // that name the same session share its stable key.
    std::set<std::string> pushed;
    for (const auto& key : candidates) {
      if (known.contains(key)) continue;
      // A stable key names its session by its raw id; other keys by their own.
      std::string session_id = key;
      std::string engine(parse_catalog_identity(key).engine);
      if (is_stable_catalog_metadata_key(key)) {
        // Splits at the first two colons only, so the raw id may hold more. In workspace w1,
        // "claude:w1:abc" gives engine "claude" and session id "claude:abc", and "codex:w1:t9"
        // gives the bare "t9". A stable key of another workspace is skipped.
        auto first = key.find(':');
        auto second = key.find(':', first + 1);
        engine = key.substr(0, first);
        if (key.substr(first + 1, second - first - 1) != workspace.id) continue;
        std::string raw = key.substr(second + 1);
        session_id = engine == "codex" ? raw : engine + ":" + raw;
      } else if (engine == "codex" && key.starts_with("codex:") && key.size() > 6) {
        // Removes the six characters of "codex:", so "codex:t9" and "t9" name one session.
        session_id = key.substr(6);
      }
      const auto* status = source_status_for_engine(statuses, engine);
      // A source that was not read whole proves nothing about a session it did not list, so no row
      // is added. An engine without any status does not hold the row back.
      if (status && (status->completeness == SourceCompleteness::Partial ||
                     status->completeness == SourceCompleteness::Degraded ||
                     status->completeness == SourceCompleteness::UncertainEmpty))
        continue;
      auto lookup = catalog_metadata_lookup_keys_for_session(workspace.id, session_id, engine);
      // The stored key may be unknown while another key of the same session is known, so the whole
      // key set is tested again.
      if (std::ranges::any_of(lookup, [&](const std::string& k) { return known.contains(k); })) continue;
      // Remembered before the hidden check below, so the other keys of a hidden session are
      // skipped here as well. "codex:t9", "t9" and "codex:w1:t9" end as one row.
      if (!pushed.insert(metadata_stable_key_for_session_id(workspace.id, session_id)).second) continue;
      const auto* mark = find_by_keys(own->auto_session_by_session_id, lookup);
      if (mark && mark->visibility == AutoSessionVisibility::Hidden) continue;
      auto e = base_entry(session_id, workspace, engine);
      // Needed for the row's own stable key to be built from the raw id, as it is for listed
      // sessions.
      e.canonical_session_id = std::string(parse_catalog_identity(session_id).raw_id);
      e.title = "Missing session";
      e.archived_at = archived_at_for_session(*own, workspace.id, session_id);
      // No file is left to give a time, so the archive time stands in; without one the row sorts
      // last.
      e.updated_at = e.archived_at ? not_negative(*e.archived_at) : 0;
      e.attribution_reason = "source-incomplete";
      e.attribution_confidence = "low";
      if (const auto* folder = find_by_keys(own->folder_id_by_session_id, lookup)) e.folder_id = *folder;
      if (mark) {
        e.auto_session = *mark;
        if (mark->visibility == AutoSessionVisibility::SystemAuto) e.folder_id = std::string(kSystemAutoFolderId);
      }
      e.exists_on_disk = false;
      e.inconsistency_code = "missing-on-disk";
      // Tells the delete path that only metadata is left to remove.
      e.delete_mode = "metadata-cleanup";
      entries.push_back(std::move(e));
    }
  }
}

// Tries three tests from strict to loose, and the first that leaves exactly one workspace decides.
// Reads workspace_id and attribution_reason as the builder left them, so call it before either is
// changed.
SessionCatalogAttribution resolve_catalog_entry_attribution(const WorkspacesById& workspaces,
                                                            const WorkspaceSessionCatalogEntry& entry) {
  if (!entry.cwd) {
    // Without a cwd only the Claude project directory can name an owner, and with medium
    // confidence. Other rows stay unassigned.
    if (is_engine(entry.engine, "claude") && entry.attribution_reason == "claude-project-directory")
      if (auto it = workspaces.find(entry.workspace_id); it != workspaces.end())
        return strict(it->second, "medium", "project-dir-direct");
    return unassigned("source-incomplete");
  }
  const std::string cwd = trim_path_end(*entry.cwd);
  // Indexed by the stage number below, so the order of the reasons and of the tests must stay the
  // same.
  constexpr std::array<std::string_view, 3> kReasons{"cwd-exact", "cwd-longest", "git-root-inferred"};
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<const types::WorkspaceEntry*> found;
    for (const auto& [id, w] : workspaces) {
      bool hit = false;
      if (stage == 0)
        hit = !cwd.empty() && trim_path_end(w.path) == cwd;
      else if (stage == 1)
        hit = session_logs::path_matches_workspace(*entry.cwd, w.path);
      else
        hit = w.settings.git_root && session_logs::path_matches_workspace(*entry.cwd, *w.settings.git_root);
      if (hit) found.push_back(&w);
    }
    // The deepest workspace wins among nested ones. For cwd "/repo/app/src" with workspaces
    // "/repo" (5 characters) and "/repo/app" (9), the second stage finds both and keeps
    // "/repo/app".
    std::size_t longest = 0;
    for (const auto* w : found) longest = std::max(longest, w->path.size());
    std::erase_if(found, [&](const auto* w) { return w->path.size() != longest; });
    // None left, or several of equal length, as when two workspaces share one path: the next,
    // looser test gets its turn.
    if (found.size() != 1) continue;
    // Ends the search rather than trying the next stage, since cwd and project directory name
    // different families.
    if (claude_project_dir_owner_conflicts(entry, *found.front(), workspaces)) return unassigned("cwd-project-conflict");
    return strict(*found.front(), "high", std::string(kReasons[stage]));
  }
  // Reached when nothing matched as well as when each stage left a tie.
  return unassigned("ambiguous-sibling");
}

// Clears the matched workspace when the attribution has no owner. workspace_id stays untouched;
// moving the row is the caller's part.
void apply_attribution_to_entry(WorkspaceSessionCatalogEntry& entry, const SessionCatalogAttribution& a) {
  entry.attribution_status = a.status;
  entry.attribution_reason = a.reason;
  entry.attribution_confidence = a.confidence;
  entry.matched_workspace_id = a.owner_id;
  entry.matched_workspace_label = a.owner_label;
}

// Moves the row only on a strict match with a workspace in the map. In the other cases it stays
// where it was and just takes the new attribution fields.
void apply_strict_attribution_owner(WorkspaceSessionCatalogEntry& entry, const WorkspacesById& workspaces,
                                    const MetadataByWorkspace& metadata) {
  auto a = resolve_catalog_entry_attribution(workspaces, entry);
  if (a.status == "strict-match" && a.owner_id)
    if (auto it = workspaces.find(*a.owner_id); it != workspaces.end()) {
      entry.workspace_id = it->second.id;
      entry.workspace_label = it->second.name;
      // The old value came from the former workspace's metadata and must not survive the move if
      // the new owner has no record.
      entry.archived_at.reset();
      if (const auto* own = metadata_of(metadata, entry.workspace_id))
        if (const auto* at = find_by_keys(own->archived_at_by_session_id, catalog_metadata_lookup_keys_for_entry(entry)))
          entry.archived_at = *at;
    }
  apply_attribution_to_entry(entry, a);
}

bool is_same_workspace_family(const types::WorkspaceEntry& a, const types::WorkspaceEntry& b) {
  return family_key(a) == family_key(b);
}

// For sessions that do not belong to the target but are worth showing with it. The tests run from
// strong to weak, and none means no relation was found.
std::optional<SessionCatalogAttribution> infer_related_attribution_for_workspace(
    const WorkspacesById& workspaces, const types::WorkspaceEntry& target, const WorkspaceSessionCatalogEntry& entry) {
  auto related = [&](std::string confidence, std::string reason) {
    return SessionCatalogAttribution{target.id, target.name, "inferred-related", std::move(confidence),
                                     std::move(reason)};
  };
  // Needs no cwd, because it compares the workspace the row already has, so it comes before the
  // cwd check.
  if (auto it = workspaces.find(entry.workspace_id); it != workspaces.end() && is_same_workspace_family(it->second, target))
    return related("high", "shared-worktree-family");
  if (!entry.cwd) return std::nullopt;
  if (target.kind == types::WorkspaceKind::Worktree && target.parent_id)
    if (auto parent = workspaces.find(*target.parent_id);
        parent != workspaces.end() && session_logs::path_matches_workspace(*entry.cwd, parent->second.path)) {
      // The count includes the target itself. With one worktree under the parent the session can
      // be related to it; with two or more it could belong to either, so this test gives no answer
      // and the git root is tried.
      auto siblings = std::ranges::count_if(workspaces, [&](const auto& kv) {
        return kv.second.parent_id == parent->second.id;
      });
      if (siblings < 2) return related("medium", "parent-scope");
    }
  if (target.settings.git_root && session_logs::path_matches_workspace(*entry.cwd, *target.settings.git_root)) {
    // Counts families, not workspaces, so a main workspace and its worktrees with the same git
    // root do not make the answer ambiguous. A second family whose root also holds the cwd does.
    std::set<std::string> families;
    for (const auto& [id, w] : workspaces)
      if (w.settings.git_root && session_logs::path_matches_workspace(*entry.cwd, *w.settings.git_root))
        families.insert(family_key(w));
    if (families.size() == 1 && *families.begin() == family_key(target)) return related("medium", "shared-git-root");
  }
  return std::nullopt;
}

// The workspace path comes first; a git root is added only when it is set, not blank and written
// differently.
std::vector<engine::claude_history::ClaudeSessionAttributionScope> build_claude_attribution_scopes(
    const types::WorkspaceEntry& workspace) {
  std::vector<engine::claude_history::ClaudeSessionAttributionScope> scopes{
      {std::filesystem::path(workspace.path), "claude-transcript-cwd"}};
  if (workspace.settings.git_root) {
    auto root = unicode::trim(*workspace.settings.git_root);
    // A comparison of text, not of places on disk: "/repo" and "/repo/" count as two scopes.
    if (!root.empty() && unicode::to_valid_utf8(root) != unicode::to_valid_utf8(workspace.path))
      scopes.push_back({std::filesystem::path(std::string(root)), "claude-git-root"});
  }
  return scopes;
}

}  // namespace tolvex::session_management
