/*
 * Carries out batch changes to catalogued sessions: archiving, bringing back, deleting and filing
 * into folders. Requested ids are normalized, matched against a full scan of the workspace scope,
 * and grouped by the workspace that owns each session, since that owner's metadata file is the one
 * changed. Codex threads and engine files are dealt with before the metadata, so a mark is dropped
 * only after the engine's answer is known. Each owner's file is then changed in one locked step,
 * and a failed write turns only that owner's answers into errors. Batch answers are returned in
 * request order.
 */
#include "session_management/mutations.h"

#include <algorithm>
#include <map>

#include "core/executor.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/claude_history/changes.h"
#include "engine/gemini_history/history.h"
#include "local_usage/session_delete.h"
#include "session_management/folders.h"
#include "session_management/inputs.h"
#include "session_management/metadata_store.h"
#include "session_management/source_status.h"

namespace tolvex::session_management {

namespace {

// This limit covers a whole batch of up to eight threads, not each thread. Archiving 20 threads
// runs batches of 8, 8 and 4, so a silent app-server holds the request for about 4.5 s at worst.
inline const core::NamedTimeout kCodexArchiveWait{"session_management.codex_archive", std::chrono::milliseconds(1500)};
constexpr std::size_t kConcurrentCodexArchives = 8;
// Bringing a thread back may have to start its app-server first.
inline const core::NamedTimeout kCodexUnarchiveWait{"session_management.codex_unarchive", std::chrono::seconds(20)};

using CodexThreadChange =
    std::function<Status(const std::string&, const std::string&, const std::optional<std::string>&)>;

// Each target's Codex thread handed to `change`, a few at a time, each batch
// waited for until `wait` has passed. Answers each target's outcome, in
// order; one still running then has timed out.
std::vector<Status> for_codex_threads(const std::vector<WorkspaceSessionMutationTarget>& codex,
                                      const CodexThreadChange& change, core::Duration wait) {
  // Without a callback every target gets a default Status, which counts as success. The unarchive
  // path relies on this: with no way to ask Codex, no thread is reported as kept and the local
  // marks are removed as usual.
  std::vector<Status> outcomes;
  if (!change) return std::vector<Status>(codex.size());
  // The next batch starts only when each call of this one has answered or its deadline has passed.
  // With 20 targets `at` takes the values 0, 8 and 16, and the min keeps the last batch at 4.
  for (std::size_t at = 0; at < codex.size(); at += kConcurrentCodexArchives) {
    std::vector<std::function<Status()>> pieces;
    for (std::size_t i = at; i < std::min(codex.size(), at + kConcurrentCodexArchives); ++i)
      pieces.emplace_back([change, t = codex[i]] {
        // The piece works on its own copies of the callback and the target, so a call that
        // outlasts its deadline does not depend on the caller's vector.
        return change(t.owner_workspace_id, t.raw_session_id, t.provider_profile_id);
      });
    auto running = core::fan_out(std::move(pieces));
    // One deadline is shared by the batch. Waiting for the pieces in turn therefore costs `wait`
    // once, not once per piece.
    auto deadline = core::Deadline::after(wait);
    for (std::size_t i = 0; i < running.size(); ++i) {
      // An empty outcome means the deadline passed first. Pushing exactly one Status per piece
      // keeps outcomes[i] matched to codex[i], which the unarchive path indexes by.
      auto outcome = running.wait(i, deadline);
      outcomes.push_back(outcome ? std::move(*outcome)
                                 : Status(Errf("Codex gave no answer within {} s",
                                               std::chrono::duration_cast<std::chrono::seconds>(wait).count())));
    }
  }
  return outcomes;
}

// Whether Codex itself still holds the thread archived: its rollout, where
// the catalog found it, lies in a Codex home's "archived_sessions" (the
// nearest of that and "sessions" up its path deciding) and is still there.
// A thread archived only here (its app-server was not running then) lies
// among the sessions, and Codex refusing to unarchive it changes nothing.
bool codex_keeps_archived(const WorkspaceSessionMutationTarget& t) {
  // Without a known path there is no proof that Codex holds the thread, so its refusal will not
  // block the local unarchive.
  if (!t.physical_path) return false;
  const std::filesystem::path file(*t.physical_path);
  std::vector<std::string> names;
  for (const auto& part : file.parent_path()) names.push_back(part.string());
  // Walking from the file upwards makes the nearest directory win.
  // "/a/archived_sessions/b/sessions/r.jsonl" meets "sessions" first and is not archived, while
  // "/a/sessions/b/archived_sessions/r.jsonl" is.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == "sessions") return false;
    if (*it == "archived_sessions") {
      std::error_code ec;
      // Only a definite "not found" counts as gone. A path that cannot be examined, for instance
      // for lack of permission, still counts as kept, and a symbolic link counts by itself,
      // whether or not its target exists.
      return std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
    }
  }
  return false;
}

// Only `engine` is lowered, so `name` must be passed in lower case: "Codex" matches "codex", but
// nothing matches a name of "Codex". The length check comes first and keeps engine[i] in range.
bool is_engine_name(std::string_view engine, std::string_view name) {
  if (engine.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(engine[i])) != name[i]) return false;
  return true;
}

// Used where no target was resolved, or where the answer needs no owner: the stable key and owner
// workspace stay unset. replace_batch_results_for_targets matches on the stable key, so it passes
// over such answers for a resolved target.
WorkspaceSessionBatchMutationResult batch_error(const std::string& id, std::string code, std::string message) {
  return {.session_id = id, .ok = false, .error = std::move(message), .code = std::move(code)};
}

// Keeps the stable key and the owner in the failure, so the caller can still tell which session in
// which workspace it concerns.
WorkspaceSessionBatchMutationResult batch_error_for_target(const WorkspaceSessionMutationTarget& t, std::string code,
                                                           std::string message) {
  auto r = batch_error(t.session_id, std::move(code), std::move(message));
  r.stable_session_key = t.stable_key;
  r.owner_workspace_id = t.owner_workspace_id;
  return r;
}

// The archive path passes its timestamp as archived_at; the other operations pass nullopt, so a
// success without a time does not mean that the session is archived.
WorkspaceSessionBatchMutationResult batch_success_for_target(const WorkspaceSessionMutationTarget& t,
                                                             std::optional<std::int64_t> archived_at) {
  return {.session_id = t.session_id,
          .stable_session_key = t.stable_key,
          .owner_workspace_id = t.owner_workspace_id,
          .ok = true,
          .archived_at = archived_at};
}

// Built before the metadata is actually cleaned. The claim in metadata_cleaned holds because the
// delete path replaces this answer with DELETE_METADATA_CLEANUP_FAILED if the later write fails.
WorkspaceSessionBatchMutationResult delete_outcome(const WorkspaceSessionMutationTarget& t, bool deleted) {
  auto r = batch_success_for_target(t, std::nullopt);
  r.code = deleted ? "DELETED" : "ALREADY_MISSING_CLEANED";
  r.deleted_from_disk = deleted;
  r.metadata_cleaned = true;
  return r;
}

// Takes back successes that were recorded before the metadata write. Both the requested id and the
// stable key must match, and the break limits each target to one replaced answer, whose position
// in the results stays the same.
void replace_batch_results_for_targets(BatchResults& results, const std::vector<WorkspaceSessionMutationTarget>& targets,
                                       const std::string& code, const std::string& message) {
  for (const auto& t : targets)
    for (auto& r : results)
      if (r.session_id == t.session_id && r.stable_session_key == t.stable_key) {
        r = batch_error_for_target(t, code, message);
        break;
      }
}

// The scanned entries and the workspaces they may belong to, held together so that one request
// resolves all its ids against the same data.
struct Scope {
  WorkspaceScopeCatalogData data;
  WorkspacesById workspaces;
};

Result<Scope> full_scope(const CatalogContext& context, const std::string& workspace_id) {
  auto data = TRY(build_workspace_scope_catalog_data(context, workspace_id, CatalogScanMode::Full(), std::nullopt));
  // The map is copied inside the callback, so resolving ids later works on this copy and not on
  // the shared store.
  auto workspaces = context.workspaces->with(
      [](const storage::WorkspaceMap& map) { return WorkspacesById(map.begin(), map.end()); });
  return Scope{std::move(data), std::move(workspaces)};
}

using Groups = std::map<std::string, std::vector<WorkspaceSessionMutationTarget>>;

}  // namespace

// Finds the catalog entry an id refers to and gathers what a change needs: the owner, the lookup
// keys, the engine's raw id and the delete mode. The id may be any of the entry's lookup keys. The
// session's owner may differ from the workspace named in the request, which is why callers group
// by owner_workspace_id.
std::optional<WorkspaceSessionMutationTarget> resolve_session_mutation_target(
    const std::vector<WorkspaceSessionCatalogEntry>& entries, const WorkspacesById& workspaces,
    const std::string& session_id) {
  // An id without a known engine prefix counts as Codex, so a bare raw id can only match Codex
  // entries.
  auto engine = parse_catalog_identity(session_id).engine;
  for (const auto& e : entries) {
    // Entries in the global unassigned group have no owning workspace whose metadata could be
    // changed, so they can never be a target.
    if (!is_engine_name(e.engine, engine) || e.workspace_id == kGlobalUnassignedWorkspaceId) continue;
    auto keys = catalog_metadata_lookup_keys_for_entry(e);
    if (std::ranges::find(keys, session_id) == keys.end()) continue;
    auto owner = workspaces.find(e.workspace_id);
    // The first matching entry decides. If its owner is not among the known workspaces the id
    // stays unresolved, and later entries are not tried.
    if (owner == workspaces.end()) return std::nullopt;
    WorkspaceSessionMutationTarget t;
    t.session_id = session_id;
    // A blank stored key is treated like a missing one and built from the entry. Marks and folder
    // assignments are written under this key, so an empty one would make sessions share a record.
    t.stable_key = e.stable_session_key && !unicode::trim(*e.stable_session_key).empty()
                       ? std::string(unicode::trim(*e.stable_session_key))
                       : build_catalog_entry_stable_key(e);
    // The keys are moved only now because the match above still needed them.
    t.lookup_keys = std::move(keys);
    t.owner_workspace_id = e.workspace_id;
    t.owner_workspace_path = owner->second.path;
    // The raw id is what the engines' own delete and archive calls take. With no usable canonical
    // id it is the session id without its engine prefix.
    t.raw_session_id = e.canonical_session_id && !unicode::trim(*e.canonical_session_id).empty()
                           ? std::string(unicode::trim(*e.canonical_session_id))
                           : std::string(parse_catalog_identity(e.session_id).raw_id);
    t.engine = e.engine;
    t.provider_profile_id = e.provider_profile_id;
    t.delete_mode = e.delete_mode;
    t.exists_on_disk = e.exists_on_disk;
    t.physical_path = e.physical_path;
    return t;
  }
  return std::nullopt;
}

// Chooses the explanation for an id that resolve_session_mutation_target turned down. Non-Codex
// ids get the plain text; a Codex id that matches a provider-backed entry is told apart from one
// that the scan did not find in such an entry.
std::string unresolved_session_mutation_message(const std::string& session_id,
                                                const std::vector<WorkspaceSessionCatalogEntry>& entries) {
  auto identity = parse_catalog_identity(session_id);
  if (identity.engine != "codex") return "session does not belong to target workspace";
  for (const auto& e : entries) {
    if (!is_engine_name(e.engine, "codex") || !e.provider_profile_id) continue;
    auto keys = catalog_metadata_lookup_keys_for_entry(e);
    // An entry without a canonical id compares unequal to the raw id here, so a missing value does
    // not count as a match.
    if (e.canonical_session_id == identity.raw_id || e.session_id == session_id ||
        std::ranges::find(keys, session_id) != keys.end())
      return "provider-backed Codex session target could not be resolved safely for this workspace";
  }
  return "Codex session target could not be resolved safely for this workspace; provider-home source may be "
         "incomplete or the session no longer belongs to this workspace";
}

// Tells a delete that failed because the session was already gone from a real failure. It works on
// the engine's error text, so a change of wording there changes the outcome here.
bool should_settle_delete_as_success(std::string_view error) {
  std::string text;
  for (char c : unicode::trim(error)) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Rejected ids are checked first and win: "Invalid Claude session id: session not found" stays a
  // failure, while "Session not found: abc" counts as already deleted. Both texts are compared in
  // lower case.
  for (std::string_view invalid : {"invalid claude session id", "invalid gemini session id", "invalid opencode session id"})
    if (text.find(invalid) != std::string::npos) return false;
  for (std::string_view gone : {"session file not found", "session not found", "thread not found"})
    if (text.find(gone) != std::string::npos) return true;
  return false;
}

// Erases under every lookup key, since older records may sit under another form of the id. Missing
// keys do no harm, and folders and provider bindings are left alone.
void remove_catalog_metadata_for_target(WorkspaceSessionCatalogMetadata& m, const WorkspaceSessionMutationTarget& t) {
  for (const auto& key : t.lookup_keys) {
    m.archived_at_by_session_id.erase(key);
    m.folder_id_by_session_id.erase(key);
    m.auto_session_by_session_id.erase(key);
  }
}

// Records the archive mark in the owner's metadata, which alone decides the answer. Invalid input
// or a failed scan fails the whole request; an id that cannot be resolved fails alone.
Result<BatchResults> archive_workspace_sessions_core(const CatalogContext& context, const std::string& raw_workspace_id,
                                                     const std::vector<std::string>& raw_ids) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(*context.workspaces, workspace_id));
  // Taken once, so all sessions of the request carry the same archive time, in the answers as well
  // as in the files.
  auto now = now_millis();
  auto ids = TRY(normalize_session_ids(raw_ids));
  auto scope = TRY(full_scope(context, workspace_id));
  BatchResults results;
  Groups groups;
  std::vector<WorkspaceSessionMutationTarget> codex;
  for (const auto& id : ids) {
    if (parse_catalog_identity(id).engine == "shared") {
      results.push_back(batch_error(id, "UNSUPPORTED_SHARED_SESSION",
                                    "Shared sessions are not supported in phase-one archive management"));
      continue;
    }
    auto target = resolve_session_mutation_target(scope.data.entries, scope.workspaces, id);
    if (!target) {
      results.push_back(batch_error(id, "OWNER_WORKSPACE_UNRESOLVED",
                                    parse_catalog_identity(id).engine == "codex"
                                        ? unresolved_session_mutation_message(id, scope.data.entries)
                                        : "session does not belong to target workspace"));
      continue;
    }
    // The Codex list needs its own copy, because the target is moved into its group two lines
    // further on.
    if (parse_catalog_identity(id).engine == "codex") codex.push_back(*target);
    // Success is noted in advance to keep the request order. If the owner's write fails below,
    // this entry is replaced in place.
    results.push_back(batch_success_for_target(*target, now));
    groups[target->owner_workspace_id].push_back(std::move(*target));
  }
  // A running app-server archives the thread too; a few at a time, each
  // waited for a moment, and whatever they answer changes nothing here.
  CodexThreadChange archive;
  if (const auto& ask = context.sources.archive_codex_thread)
    archive = [ask](const std::string& workspace, const std::string& thread, const std::optional<std::string>& profile) {
      ask(workspace, thread, profile);
      return Status{};
    };
  (void)for_codex_threads(codex, archive, kCodexArchiveWait.get());
  for (const auto& [owner, targets] : groups) {
    auto written = change_catalog_metadata(context.storage_path, owner, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
      for (const auto& t : targets) {
        // Earlier marks under the session's other keys would outlive an unarchive.
        for (const auto& key : t.lookup_keys) m.archived_at_by_session_id.erase(key);
        // Must follow the erase: the stable key may itself be one of the lookup keys, and the new
        // mark would then be removed again.
        m.archived_at_by_session_id[t.stable_key] = now;
      }
      return {};
    });
    if (!written)
      replace_batch_results_for_targets(results, targets, "ARCHIVE_METADATA_WRITE_FAILED",
                                        "failed to update archive metadata: " + written.error());
  }
  return results;
}

// Removes archive marks, but asks Codex first. A thread that Codex demonstrably still holds
// archived keeps its mark here; any other refusal is logged and ignored.
Result<BatchResults> unarchive_workspace_sessions_core(const CatalogContext& context,
                                                       const std::string& raw_workspace_id,
                                                       const std::vector<std::string>& raw_ids) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(*context.workspaces, workspace_id));
  auto ids = TRY(normalize_session_ids(raw_ids));
  auto scope = TRY(full_scope(context, workspace_id));
  // Each id's answer keeps its place in the request, whichever owner writes it.
  std::vector<std::optional<WorkspaceSessionBatchMutationResult>> slots(ids.size());
  Groups groups;
  // Runs parallel to `groups`: the k-th target of an owner belongs to the k-th position stored
  // here. For ids A, B, C with A and C owned by w1 and B by w2, w1 holds {0, 2} and w2 holds {1}.
  std::map<std::string, std::vector<std::size_t>> slot_of;
  std::vector<WorkspaceSessionMutationTarget> codex;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& id = ids[i];
    auto target = resolve_session_mutation_target(scope.data.entries, scope.workspaces, id);
    if (!target) {
      slots[i] = batch_error(id, "OWNER_WORKSPACE_UNRESOLVED", unresolved_session_mutation_message(id, scope.data.entries));
      continue;
    }
    if (parse_catalog_identity(id).engine == "codex") codex.push_back(*target);
    slot_of[target->owner_workspace_id].push_back(i);
    groups[target->owner_workspace_id].push_back(std::move(*target));
  }
  // An archive moved the thread into Codex's own archive too, where Codex
  // neither resumes nor forks it: it comes back from there first, so a
  // session answered as unarchived goes on in Codex as well. One that Codex
  // still holds archived stays archived here too, answered as a failure.
  auto outcomes = for_codex_threads(codex, context.sources.unarchive_codex_thread, kCodexUnarchiveWait.get());
  std::map<std::string, std::string> kept_by_codex;  // session id as requested -> Codex's reason
  for (std::size_t i = 0; i < codex.size() && i < outcomes.size(); ++i) {
    if (outcomes[i]) continue;
    // The refusal matters only if the rollout is still in Codex's archive. Otherwise the thread
    // was archived only in the metadata, and removing the mark is enough.
    if (!codex_keeps_archived(codex[i])) {
      log::info("[session_management] codex thread {} not unarchived in codex: {}", codex[i].raw_session_id,
                outcomes[i].error());
      continue;
    }
    kept_by_codex.emplace(codex[i].session_id, outcomes[i].error());
  }
  // Gives the failure for a thread Codex kept, or nullopt when the mark may go. It is used both
  // inside the locked change and after a failed write, so both answer alike.
  auto kept_result = [&](const WorkspaceSessionMutationTarget& t) -> std::optional<WorkspaceSessionBatchMutationResult> {
    auto it = kept_by_codex.find(t.session_id);
    if (it == kept_by_codex.end()) return std::nullopt;
    return batch_error_for_target(t, std::string(kCodexStillArchivedCode),
                                  std::string(kCodexStillArchivedText) + it->second);
  };
  for (const auto& [owner, targets] : groups) {
    BatchResults group_results;
    auto written = change_catalog_metadata(context.storage_path, owner, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
      // Filled from the start on each call, so the results match the targets one to one even if
      // the change were run again.
      group_results.clear();
      for (const auto& t : targets) {
        // Skipping the erase leaves the archive mark in place, so the catalog and Codex agree that
        // the session is archived.
        if (auto kept = kept_result(t)) {
          group_results.push_back(std::move(*kept));
          continue;
        }
        // Set if any key held a mark. The erase stands on the left of the || below so that it runs
        // for each key; the other way round, the first hit would leave marks under the remaining
        // keys.
        bool archived = false;
        // Only the archive marks go: the session keeps its folder and its
        // auto-session mark.
        for (const auto& key : t.lookup_keys) archived = m.archived_at_by_session_id.erase(key) > 0 || archived;
        group_results.push_back(archived ? batch_success_for_target(t, std::nullopt)
                                         : batch_error_for_target(t, "NOT_ARCHIVED", "Session is not archived"));
      }
      return {};
    });
    if (!written) {
      // The change may have filled in successes before the write failed, so they are dropped and
      // answered anew. Threads kept by Codex retain their own reason, which does not depend on the
      // file.
      group_results.clear();
      for (const auto& t : targets) {
        auto kept = kept_result(t);
        group_results.push_back(kept ? std::move(*kept)
                                     : batch_error_for_target(t, "UNARCHIVE_METADATA_WRITE_FAILED",
                                                              "failed to update unarchive metadata: " + written.error()));
      }
    }
    // Exactly one result was pushed per target in either branch, which is what lets position k
    // lead back to the request slot.
    const auto& places = slot_of.at(owner);
    for (std::size_t k = 0; k < group_results.size() && k < places.size(); ++k)
      slots[places[k]] = std::move(group_results[k]);
  }
  BatchResults results;
  results.reserve(slots.size());
  for (auto& slot : slots)
    if (slot) results.push_back(std::move(*slot));
  return results;
}

// Expands one stored key into the forms under which a session may be looked up. "claude:w1:abc"
// gives "abc", "claude:abc" and the key itself; a key that is not stable gives only itself, and a
// blank one gives nothing.
std::vector<std::string> archive_evidence_keys_for_metadata_key(std::string_view raw_key) {
  std::string key(unicode::trim(raw_key));
  if (key.empty()) return {};
  std::vector<std::string> keys{key};
  if (is_stable_catalog_metadata_key(key)) {
    auto first = key.find(':');
    // The raw id starts after the second colon and may contain colons itself: "codex:w1:codex:abc"
    // has the raw id "codex:abc".
    auto second = key.find(':', first + 1);
    std::string engine = key.substr(0, first);
    std::string raw(unicode::trim(std::string_view(key).substr(second + 1)));
    if (!raw.empty()) {
      keys.push_back(raw);
      // Codex ids occur with and without the "codex:" prefix, so the other form is added: "abc"
      // gains "codex:abc", and "codex:abc" gains "abc". The length check keeps a bare "codex:"
      // from adding an empty key.
      if (engine != "codex")
        keys.push_back(engine + ":" + raw);
      else if (!raw.starts_with("codex:"))
        keys.push_back("codex:" + raw);
      else if (raw.size() > 6)
        keys.push_back(raw.substr(6));
    }
  }
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Collects archive times from the metadata files of the workspace's scope without scanning
// sessions. An unreadable file makes the result partial instead of failing it.
Result<WorkspaceSessionArchiveEvidence> list_workspace_session_archive_evidence_core(const CatalogContext& context,
                                                                                     const std::string& raw_workspace_id) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  auto scope = TRY(catalog_workspace_scope(*context.workspaces, workspace_id));
  WorkspaceSessionArchiveEvidence evidence;
  std::vector<std::string> partial;
  std::vector<WorkspaceSessionCatalogSourceStatus> statuses;
  std::uint64_t scanned = 0;
  for (const auto& w : scope) {
    auto metadata = read_catalog_metadata(context.storage_path, w.id);
    if (!metadata) {
      log::warn("[session_management.archive_evidence] archive metadata unavailable for workspace {}: {}", w.id,
                metadata.error());
      partial.push_back("archive-metadata-unavailable");
      statuses.push_back(build_degraded_source_status("archive-metadata", "archive-metadata-unavailable"));
      continue;
    }
    // Counts every stored mark, including those with a time of 0 or less, which yield no evidence
    // below.
    scanned += metadata->archived_at_by_session_id.size();
    for (const auto& [key, at] : metadata->archived_at_by_session_id)
      if (at > 0)
        for (const auto& k : archive_evidence_keys_for_metadata_key(key)) evidence.archived_at_by_session_id[k] = at;
  }
  // Completeness is reported only if no file failed. One unreadable file leaves just the degraded
  // statuses, even when others were read.
  if (statuses.empty())
    statuses.push_back({.engine = "archive-metadata", .completeness = SourceCompleteness::Complete,
                        .scanned_candidates = scanned, .scan_cap_reached = false});
  evidence.partial_source = join_partial_sources(partial);
  evidence.source_statuses = normalize_source_statuses(std::move(statuses));
  return evidence;
}

// Deletes through each engine, then cleans the metadata of sessions that are gone. `by_id` holds
// the current answer for each id and `cleaned` the targets whose records may go; a failed delete
// enters only the first, so its marks and folder survive.
Result<BatchResults> delete_workspace_sessions_core(const CatalogContext& context, const std::string& raw_workspace_id,
                                                    const std::vector<std::string>& raw_ids) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  auto ids = TRY(normalize_session_ids(raw_ids));
  auto scope = TRY(full_scope(context, workspace_id));
  std::map<std::string, WorkspaceSessionBatchMutationResult> by_id;
  std::vector<WorkspaceSessionMutationTarget> cleaned;
  Groups codex_groups;
  std::vector<WorkspaceSessionMutationTarget> queue;
  for (const auto& id : ids) {
    if (parse_catalog_identity(id).engine == "shared") {
      by_id[id] = batch_error(id, "UNSUPPORTED", "Shared sessions are not supported in phase-one delete management");
      continue;
    }
    auto target = resolve_session_mutation_target(scope.data.entries, scope.workspaces, id);
    if (!target) {
      by_id[id] = batch_error(id, "OWNER_WORKSPACE_UNRESOLVED",
                              unresolved_session_mutation_message(id, scope.data.entries));
    } else if (!target->exists_on_disk || target->delete_mode == "metadata-cleanup") {
      // Nothing is left to delete on disk, or the entry allows only a cleanup, so no engine is
      // called and only the metadata goes.
      by_id[id] = delete_outcome(*target, false);
      cleaned.push_back(std::move(*target));
    } else if (is_engine_name(target->engine, "codex")) {
      codex_groups[target->owner_workspace_id].push_back(std::move(*target));
    } else {
      queue.push_back(std::move(*target));
    }
  }
  // Shared by the engines: an error saying the session is already gone becomes a success with
  // deleted_from_disk false, and its metadata is cleaned. Any other error is reported as it
  // stands.
  auto settle = [&](const WorkspaceSessionMutationTarget& t, const std::string& error) {
    if (should_settle_delete_as_success(error)) {
      by_id[t.session_id] = delete_outcome(t, false);
      cleaned.push_back(t);
    } else {
      by_id[t.session_id] = batch_error(t.session_id, "DELETE_FAILED", error);
    }
  };
  // Codex sessions are deleted in one call per owner, and the answers are matched back by raw id.
  for (const auto& [owner, targets] : codex_groups) {
    std::vector<std::string> raw;
    for (const auto& t : targets) raw.push_back(t.raw_session_id);
    auto batch = local_usage::session_delete::delete_codex_sessions_for_workspace(*context.workspaces, owner, raw);
    if (!batch) {
      // One owner's failure is that owner's sessions' failure alone.
      for (const auto& t : targets) by_id[t.session_id] = batch_error(t.session_id, "DELETE_FAILED", batch.error());
      continue;
    }
    for (const auto& t : targets) {
      auto it = std::ranges::find(*batch, t.raw_session_id, &local_usage::session_delete::CodexSessionDeleteBatchResult::session_id);
      // A session left out of the batch answer is treated as not deleted, so its metadata stays.
      if (it == batch->end()) {
        by_id[t.session_id] = batch_error(t.session_id, "DELETE_FAILED", "Missing Codex delete result");
      } else if (it->deleted) {
        by_id[t.session_id] = delete_outcome(t, true);
        cleaned.push_back(t);
      } else if (!it->error) {
        by_id[t.session_id] = batch_error(t.session_id, "DELETE_FAILED", "Failed to delete Codex session");
      } else {
        settle(t, *it->error);
      }
    }
  }
  auto claude_config = context.sources.claude_config ? context.sources.claude_config() : std::nullopt;
  auto gemini_home = context.sources.gemini_home ? context.sources.gemini_home() : std::nullopt;
  // The Claude and Gemini files go on the pool while OpenCode's are deleted here.
  std::vector<std::function<Status()>> pieces;
  // Grows in step with `pieces`, so started[i] is the session that deletes.wait(i) answers for.
  // Adding to one without the other would credit results to the wrong session.
  std::vector<WorkspaceSessionMutationTarget> started;
  for (const auto& t : queue) {
    if (t.engine == "claude") {
      pieces.emplace_back([t, claude_config] {
        return engine::claude_history::delete_claude_session_with_config(t.owner_workspace_path, t.raw_session_id,
                                                                         claude_config);
      });
      started.push_back(t);
    } else if (t.engine == "gemini") {
      pieces.emplace_back([t, gemini_home]() -> Status {
        TRY(engine::gemini_history::delete_gemini_session(t.owner_workspace_path, t.raw_session_id, gemini_home));
        return {};
      });
      started.push_back(t);
    }
  }
  auto deletes = core::fan_out(std::move(pieces));
  for (const auto& t : queue) {
    // These two already run on the pool and are answered in the loop further down.
    if (t.engine == "claude" || t.engine == "gemini") continue;
    if (t.engine == "opencode" && context.sources.opencode_delete) {
      if (auto done = context.sources.opencode_delete(t.owner_workspace_id, t.raw_session_id)) {
        by_id[t.session_id] = delete_outcome(t, true);
        cleaned.push_back(t);
      } else {
        settle(t, done.error());
      }
    } else {
      by_id[t.session_id] = batch_error(t.session_id, "UNSUPPORTED", "Session engine is not supported by delete management");
    }
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    const auto& t = started[i];
    // No deadline is given, because the answer must say whether the files are gone. The outer
    // result tells whether the task itself ran; the inner Status is that of the delete.
    auto done = deletes.wait(i);
    if (!done) {
      log::warn("[session_management.delete_workspace_sessions] async delete task join error for workspace {}: {}",
                workspace_id, done.error().message);
      by_id[t.session_id] = batch_error(t.session_id, "DELETE_FAILED", "Async delete task join error");
    } else if (*done) {
      by_id[t.session_id] = delete_outcome(t, true);
      cleaned.push_back(t);
    } else {
      settle(t, done->error());
    }
  }
  // Runs for each cleaned Claude session, including those that were already missing, and before
  // the metadata is written, so a failed write does not prevent it.
  if (context.sources.forget_claude_session)
    for (const auto& t : cleaned)
      if (is_engine_name(t.engine, "claude")) context.sources.forget_claude_session(t.raw_session_id);
  // Regrouped by owner because `cleaned` mixes engines and owners; each metadata file is then
  // locked and written once.
  Groups cleaned_groups;
  for (auto& t : cleaned) cleaned_groups[t.owner_workspace_id].push_back(t);
  for (const auto& [owner, targets] : cleaned_groups) {
    auto written = change_catalog_metadata(context.storage_path, owner, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
      for (const auto& t : targets) remove_catalog_metadata_for_target(m, t);
      return {};
    });
    // Replaces even a "DELETED" answer: the session's files may be gone, but its records are not,
    // and the request reports that as a failure.
    if (!written)
      for (const auto& t : targets)
        by_id[t.session_id] = batch_error_for_target(t, "DELETE_METADATA_CLEANUP_FAILED",
                                                     "failed to clean session metadata: " + written.error());
  }
  BatchResults results;
  // Each id received an answer in one of the branches above, so this lookup finds an existing
  // entry and restores the request order.
  for (const auto& id : ids) results.push_back(by_id[id]);
  return results;
}

// Files one session into a folder, or takes it out when no folder is given. Unlike the batch form
// it answers any problem as an error of the whole call.
Result<WorkspaceSessionAssignmentResponse> assign_workspace_session_folder_core(
    const CatalogContext& context, const std::string& raw_workspace_id, const std::string& session_id,
    const std::optional<std::string>& raw_folder_id) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(*context.workspaces, workspace_id));
  auto ids = TRY(normalize_session_ids({session_id}));
  auto folder = TRY(normalize_optional_folder_id(raw_folder_id));
  auto scope = TRY(full_scope(context, workspace_id));
  auto target = resolve_session_mutation_target(scope.data.entries, scope.workspaces, ids.front());
  if (!target || !target->exists_on_disk)
    return Err(unresolved_session_mutation_message(ids.front(), scope.data.entries));
  TRY(change_catalog_metadata(context.storage_path, target->owner_workspace_id,
                              [&](WorkspaceSessionCatalogMetadata& m) -> Status {
                                // Folders belong to the owner's file, so the id is looked up
                                // there, under the lock. The error returns before anything is
                                // erased, and the earlier assignment stays.
                                if (folder && std::ranges::find(m.folders, *folder, &WorkspaceSessionFolder::id) ==
                                                  m.folders.end())
                                  return Err("target folder not found");
                                // Old assignments are removed under all forms of the id before the
                                // new one is written, otherwise a lookup could meet an older key
                                // first and show the former folder.
                                remove_folder_assignment_for_session(m, target->owner_workspace_id, target->stable_key,
                                                                     target->engine);
                                for (const auto& key : target->lookup_keys) m.folder_id_by_session_id.erase(key);
                                if (folder) m.folder_id_by_session_id[target->stable_key] = *folder;
                                return {};
                              }));
  return WorkspaceSessionAssignmentResponse{.session_id = ids.front(), .folder_id = folder};
}

Result<BatchResults> assign_workspace_session_folders_core(const CatalogContext& context,
                                                           const std::string& raw_workspace_id,
                                                           const std::vector<std::string>& raw_ids,
                                                           const std::optional<std::string>& raw_folder_id) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(*context.workspaces, workspace_id));
  auto ids = TRY(normalize_session_ids(raw_ids));
  auto folder = TRY(normalize_optional_folder_id(raw_folder_id));
  // Stops before the costly full scan. The workspace and the folder id have been checked by then,
  // so bad values fail even with no sessions.
  if (ids.empty()) return BatchResults{};
  auto scope = TRY(full_scope(context, workspace_id));
  BatchResults results;
  Groups groups;
  for (const auto& id : ids) {
    auto target = resolve_session_mutation_target(scope.data.entries, scope.workspaces, id);
    if (!target || !target->exists_on_disk) {
      results.push_back(batch_error(id, "SESSION_NOT_IN_WORKSPACE_SCOPE", "session does not belong to target workspace"));
      continue;
    }
    auto r = batch_success_for_target(*target, std::nullopt);
    r.code = "FOLDER_ASSIGNED";
    // Recorded in advance like an archive success, also when no folder is given and the assignment
    // is being removed.
    results.push_back(std::move(r));
    groups[target->owner_workspace_id].push_back(std::move(*target));
  }
  for (const auto& [owner, targets] : groups) {
    // A folder exists in one owner's file only. If f1 is in w1 and the request also names a
    // session owned by w2, the w1 session is assigned and the w2 one gets "target folder not
    // found".
    if (folder) {
      auto metadata = read_catalog_metadata(context.storage_path, owner);
      std::optional<std::string> unusable;
      if (!metadata)
        unusable = "failed to read folder metadata: " + metadata.error();
      else if (std::ranges::find(metadata->folders, *folder, &WorkspaceSessionFolder::id) == metadata->folders.end())
        unusable = "target folder not found";
      // This check reads without a lock, which spares a pointless locked change and gives the
      // failure its own code.
      if (unusable) {
        replace_batch_results_for_targets(results, targets, "FOLDER_METADATA_UNAVAILABLE", *unusable);
        continue;
      }
    }
    // The folder is looked up again under the lock, as it may have been removed since the check
    // above. In that case nothing is written and the group answers FOLDER_METADATA_WRITE_FAILED.
    auto written = change_catalog_metadata(context.storage_path, owner, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
      if (folder && std::ranges::find(m.folders, *folder, &WorkspaceSessionFolder::id) == m.folders.end())
        return Err("target folder not found");
      for (const auto& t : targets) {
        remove_folder_assignment_for_session(m, t.owner_workspace_id, t.stable_key, t.engine);
        for (const auto& key : t.lookup_keys) m.folder_id_by_session_id.erase(key);
        if (folder) m.folder_id_by_session_id[t.stable_key] = *folder;
      }
      return {};
    });
    if (!written)
      replace_batch_results_for_targets(results, targets, "FOLDER_METADATA_WRITE_FAILED",
                                        "failed to update folder metadata: " + written.error());
  }
  return results;
}

}  // namespace tolvex::session_management
