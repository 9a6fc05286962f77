/*
 * Binds the session catalog's commands to a binder, each as a name, a parameter record and a
 * handler. The records and their JSON schemas come first; a handler receives the decoded record,
 * then either forwards it to the daemon over the remote link or checks that the workspace registry
 * is loaded and does the work here. Folder edits pass through change_workspace_folders and session
 * batches through batch_on_pool, which put the file work on the blocking pool. The handlers share
 * one SessionManagementDeps through a shared_ptr, and the first step that fails ends a handler
 * with its error.
 */
#include "session_management/commands.h"

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/unicode.h"
#include "session_management/catalog_build.h"
#include "session_management/catalog_page.h"
#include "session_management/folders.h"
#include "session_management/global_catalog.h"
#include "session_management/mutations.h"
#include "session_management/metadata_store.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace tolvex::session_management {

struct WorkspaceIdParams {
  std::string workspace_id;
};
struct CreateFolderParams {
  std::string workspace_id;
  std::string name;
  // Absent, blank or the root folder's id all mean a top-level folder;
  // normalize_optional_folder_id folds them into one case.
  std::optional<std::string> parent_id;
};
struct RenameFolderParams {
  std::string workspace_id;
  std::string folder_id;
  std::string name;
};
struct MoveFolderParams {
  std::string workspace_id;
  std::string folder_id;
  // Absent moves the folder to the top level; it does not mean "keep the present parent".
  std::optional<std::string> parent_id;
};
struct FolderIdParams {
  std::string workspace_id;
  std::string folder_id;
};
// Shared by list_workspace_sessions and the two project-related listings, so a change to its
// fields alters the input of all three.
struct ListWorkspaceSessionsParams {
  std::string workspace_id;
  std::optional<WorkspaceSessionCatalogQuery> query;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};
struct GlobalListParams {
  std::optional<WorkspaceSessionCatalogQuery> query;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};
// Carries no cursor or limit, since the answer is a set of counts and not a page.
struct ProjectionSummaryParams {
  std::string workspace_id;
  std::optional<WorkspaceSessionCatalogQuery> query;
};
struct SessionIdsParams {
  std::string workspace_id;
  std::vector<std::string> session_ids;
};
struct AssignFolderParams {
  std::string workspace_id;
  std::string session_id;
  // Absent is handed to the assignment core as no folder, and is sent to the daemon as an explicit
  // null.
  std::optional<std::string> folder_id;
};
struct AssignFoldersParams {
  std::string workspace_id;
  std::vector<std::string> session_ids;
  std::optional<std::string> folder_id;
};
struct RecordAutoSessionParams {
  std::string workspace_id;
  std::string session_id;
  AutoSessionMetadata metadata;
};

}  // namespace tolvex::session_management

namespace sm = tolvex::session_management;
// These declarations have to come before the schema() definitions below, which define members of
// the specialised traits. A new parameter record needs a line here and a schema() of its own.
TOLVEX_DECLARE_RECORD(sm::WorkspaceIdParams);
TOLVEX_DECLARE_RECORD(sm::CreateFolderParams);
TOLVEX_DECLARE_RECORD(sm::RenameFolderParams);
TOLVEX_DECLARE_RECORD(sm::MoveFolderParams);
TOLVEX_DECLARE_RECORD(sm::FolderIdParams);
TOLVEX_DECLARE_RECORD(sm::RecordAutoSessionParams);
TOLVEX_DECLARE_RECORD(sm::ListWorkspaceSessionsParams);
TOLVEX_DECLARE_RECORD(sm::SessionIdsParams);
TOLVEX_DECLARE_RECORD(sm::GlobalListParams);
TOLVEX_DECLARE_RECORD(sm::AssignFolderParams);
TOLVEX_DECLARE_RECORD(sm::AssignFoldersParams);
TOLVEX_DECLARE_RECORD(sm::ProjectionSummaryParams);

namespace tolvex::types {

// A given query must read as one, null included; absent is no query.
template <auto Member>
FieldSchema query_field() {
  // Shared by the three records that carry a query, so a bad one is refused under the same rule
  // and wording in each.
  return field<Member>("query").read_as(ParamRule::Given, "invalid `query`: ");
}

// Maps the JSON key to the struct member: callers send camelCase keys such as "workspaceId", the
// code reads workspace_id. Renaming the member leaves the wire format alone, renaming the string
// changes it.
const RecordSchema& RecordTraits<sm::WorkspaceIdParams>::schema() {
  using R = sm::WorkspaceIdParams;
  // A function-local static is built once, on the first call, even when several threads arrive
  // together, and lives until the program ends. The returned reference therefore stays valid for
  // its users.
  static const RecordSchema s =
      make_record_schema<R>("WorkspaceIdParams", {field<&R::workspace_id>("workspaceId", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::CreateFolderParams>::schema() {
  using R = sm::CreateFolderParams;
  // parentId is not marked Required, unlike the other two, so a request may leave it out and
  // parent_id stays empty.
  static const RecordSchema s = make_record_schema<R>(
      "CreateFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                             field<&R::name>("name", Presence::Required), field<&R::parent_id>("parentId")});
  return s;
}
const RecordSchema& RecordTraits<sm::RenameFolderParams>::schema() {
  using R = sm::RenameFolderParams;
  static const RecordSchema s = make_record_schema<R>(
      "RenameFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                             field<&R::folder_id>("folderId", Presence::Required),
                             field<&R::name>("name", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::MoveFolderParams>::schema() {
  using R = sm::MoveFolderParams;
  static const RecordSchema s = make_record_schema<R>(
      "MoveFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                           field<&R::folder_id>("folderId", Presence::Required), field<&R::parent_id>("parentId")});
  return s;
}
const RecordSchema& RecordTraits<sm::FolderIdParams>::schema() {
  using R = sm::FolderIdParams;
  static const RecordSchema s = make_record_schema<R>(
      "FolderIdParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                         field<&R::folder_id>("folderId", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::RecordAutoSessionParams>::schema() {
  using R = sm::RecordAutoSessionParams;
  static const RecordSchema s = make_record_schema<R>(
      "RecordAutoSessionParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                  field<&R::session_id>("sessionId", Presence::Required),
                                  field<&R::metadata>("metadata", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::ListWorkspaceSessionsParams>::schema() {
  using R = sm::ListWorkspaceSessionsParams;
  // Only workspaceId is required. The query goes through query_field, so a null there is refused,
  // where leaving the key out means no query.
  static const RecordSchema s = make_record_schema<R>(
      "ListWorkspaceSessionsParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                      query_field<&R::query>(), field<&R::cursor>("cursor"),
                                      field<&R::limit>("limit")});
  return s;
}
const RecordSchema& RecordTraits<sm::ProjectionSummaryParams>::schema() {
  using R = sm::ProjectionSummaryParams;
  static const RecordSchema s = make_record_schema<R>(
      "ProjectionSummaryParams",
      {field<&R::workspace_id>("workspaceId", Presence::Required), query_field<&R::query>()});
  return s;
}
const RecordSchema& RecordTraits<sm::GlobalListParams>::schema() {
  using R = sm::GlobalListParams;
  static const RecordSchema s = make_record_schema<R>(
      "GlobalListParams", {query_field<&R::query>(), field<&R::cursor>("cursor"), field<&R::limit>("limit")});
  return s;
}
const RecordSchema& RecordTraits<sm::SessionIdsParams>::schema() {
  using R = sm::SessionIdsParams;
  static const RecordSchema s = make_record_schema<R>(
      "SessionIdsParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                           field<&R::session_ids>("sessionIds", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::AssignFolderParams>::schema() {
  using R = sm::AssignFolderParams;
  // folderId is left optional so that a request can name no folder at all.
  static const RecordSchema s = make_record_schema<R>(
      "AssignFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                             field<&R::session_id>("sessionId", Presence::Required), field<&R::folder_id>("folderId")});
  return s;
}
const RecordSchema& RecordTraits<sm::AssignFoldersParams>::schema() {
  using R = sm::AssignFoldersParams;
  static const RecordSchema s = make_record_schema<R>(
      "AssignFoldersParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                              field<&R::session_ids>("sessionIds", Presence::Required),
                              field<&R::folder_id>("folderId")});
  return s;
}
}  // namespace tolvex::types

namespace tolvex::session_management {

using command_registry::loaded;
using nlohmann::json;

namespace {

// Keeps the key in the request when there is no value: an absent parent_id goes out as "parentId":
// null, not as a missing key.
json json_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The daemon's answer read as the command's own record.
template <class T>
Result<T> forward_session_management_remote(const command_registry::RemoteLink& remote, std::string_view method,
                                            const json& params) {
  // A failed call returns its error here, before any attempt to decode an answer.
  auto answer = TRY(remote.call(method, params));
  // Decoding can fail too, so an answer that does not fit T reaches the caller as an error and not
  // as a half-filled record.
  return types::record_from_json_value<T>(answer);
}

// A folder change of one registered workspace, on the blocking pool.
template <class T, class Change>
Result<T> change_workspace_folders(const SessionManagementDeps& deps, const std::string& raw_workspace_id,
                                   Change change) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  // Runs before the job is queued, so an unknown workspace is refused without starting a metadata
  // mutation.
  TRY(ensure_workspace_exists(*TRY(loaded(deps.workspaces)), workspace_id));
  // The job holds its own copies of the path, the id and the change, so it reads nothing through
  // deps. The change gets the metadata by reference and edits it in place; what it returns, value
  // or error, becomes the result of the mutation.
  return core::run_blocking([storage_path = deps.storage_path, workspace_id, change]() -> Result<T> {
    return with_catalog_metadata_mutation(storage_path, workspace_id,
                                          [&](WorkspaceSessionCatalogMetadata& m) { return change(m, workspace_id); });
  });
}

// Binds the five commands that read or edit the folder tree. Each tests the remote link first and
// forwards the parameters as they came in, so normalising and checking them is left to the daemon
// in that case. A binding that fails stops the ones after it.
Status register_folder_commands(command_registry::Binder& binder, const std::shared_ptr<SessionManagementDeps>& deps) {
  TRY((binder.bind<WorkspaceIdParams, WorkspaceSessionFolderTree>(
      "list_workspace_session_folders", [deps](const WorkspaceIdParams& p) -> Result<WorkspaceSessionFolderTree> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderTree>(
              deps->remote, "list_workspace_session_folders", json{{"workspaceId", p.workspace_id}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        // loaded returns a Result, so TRY leaves here when there is no registry, before the
        // pointer is dereferenced.
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        // A plain read: it takes neither the mutation path nor the blocking pool that the four
        // edits use.
        auto metadata = TRY(read_catalog_metadata(deps->storage_path, workspace_id));
        return folder_tree_of(metadata, workspace_id);
      })));
  TRY((binder.bind<CreateFolderParams, WorkspaceSessionFolderMutation>(
      "create_workspace_session_folder",
      [deps](const CreateFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "create_workspace_session_folder",
              json{{"workspaceId", p.workspace_id}, {"name", p.name}, {"parentId", json_or_null(p.parent_id)}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        // Name and parent are normalised before the mutation starts, so bad input is refused
        // without touching the metadata. Whether the parent exists can only be told from the
        // metadata, and create_folder_in checks that inside the mutation.
        auto name = TRY(normalize_folder_name(p.name));
        auto parent = TRY(normalize_optional_folder_id(p.parent_id));
        // The lambda captures by value because it is copied into the pool job. It takes the
        // workspace id as an argument, since a new folder records the workspace it belongs to.
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [name, parent](WorkspaceSessionCatalogMetadata& m, const std::string& workspace) {
              return create_folder_in(m, workspace, name, parent);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind<RenameFolderParams, WorkspaceSessionFolderMutation>(
      "rename_workspace_session_folder",
      [deps](const RenameFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "rename_workspace_session_folder",
              json{{"workspaceId", p.workspace_id}, {"folderId", p.folder_id}, {"name", p.name}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        // Refuses the root and system-auto ids, so neither can be renamed.
        auto folder_id = TRY(normalize_folder_id(p.folder_id));
        auto name = TRY(normalize_folder_name(p.name));
        // The workspace argument is ignored: the metadata already belongs to one workspace, and
        // the folder id is looked up in it.
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [folder_id, name](WorkspaceSessionCatalogMetadata& m, const std::string&) {
              return rename_folder_in(m, folder_id, name);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind<MoveFolderParams, WorkspaceSessionFolderMutation>(
      "move_workspace_session_folder", [deps](const MoveFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "move_workspace_session_folder",
              json{{"workspaceId", p.workspace_id},
                   {"folderId", p.folder_id},
                   {"parentId", json_or_null(p.parent_id)}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        // The folder to move must be a real one, while the parent on the next line may be absent.
        // That is why the two ids use different normalisers.
        auto folder_id = TRY(normalize_folder_id(p.folder_id));
        auto parent = TRY(normalize_optional_folder_id(p.parent_id));
        // Existence of both folders and the cycle test are checked by move_folder_in on the
        // metadata of the running mutation, not on a copy read earlier.
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [folder_id, parent](WorkspaceSessionCatalogMetadata& m, const std::string&) {
              return move_folder_in(m, folder_id, parent);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind_ok<FolderIdParams>("delete_workspace_session_folder", [deps](const FolderIdParams& p) -> Status {
    if (deps->remote.on()) {
      // Only failure matters here; the daemon's answer is dropped because this command returns no
      // value.
      TRY(deps->remote.call("delete_workspace_session_folder",
                            json{{"workspaceId", p.workspace_id}, {"folderId", p.folder_id}}));
      return {};
    }
    auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
    TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
    auto folder_id = TRY(normalize_folder_id(p.folder_id));
    // With void as T the mutation carries back success or an error and nothing else, which matches
    // the Status this handler returns.
    return change_workspace_folders<void>(*deps, workspace_id,
                                          [folder_id](WorkspaceSessionCatalogMetadata& m, const std::string&) {
                                            return delete_folder_in(m, folder_id);
                                          });
  })));
  return {};
}

// One capped source is enough to make a read count as capped; an empty list gives false.
bool any_source_capped(const std::vector<WorkspaceSessionCatalogSourceStatus>& statuses) {
  return std::ranges::any_of(statuses, [](const auto& s) { return s.scan_cap_reached == true; });
}

// One page. A bounded read whose filters left the page short while a source
// stopped at its cap reads further, so the page is the one a whole read gives.
Result<WorkspaceSessionCatalogPage> list_workspace_sessions_core(const SessionManagementDeps& deps,
                                                                 const ListWorkspaceSessionsParams& p) {
  auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
  // An absent query becomes a default-constructed one, so the code below works with a value and
  // need not test for it again.
  auto query = p.query.value_or(WorkspaceSessionCatalogQuery{});
  // Takes a plain pointer to the registry, so deps must outlive the context; the handler's
  // shared_ptr sees to that.
  CatalogContext context{TRY(loaded(deps.workspaces)).get(), deps.storage_path, deps.sources};
  auto mode = build_catalog_scan_mode(query, p.cursor, p.limit);
  // Each pass rebuilds the data from scratch under a wider mode, with the same query, cursor and
  // limit. Nothing is carried over from a short page, so entries are not repeated.
  while (true) {
    auto data = TRY(build_workspace_scope_catalog_data(context, workspace_id, mode, query.session_attribution_mode,
                                                        query_engine(query)));
    // Read before the statuses are moved into the page below; afterwards the list can no longer be
    // relied on.
    bool capped = any_source_capped(data.source_statuses);
    auto partial = join_partial_sources(data.partial_sources);
    auto page = build_catalog_page(std::move(data.entries), query, p.cursor, p.limit, std::move(partial),
                                   std::move(data.source_statuses));
    // Three things end the loop: a full read cannot go further, sources that did not hit their cap
    // have no more to give, and a next cursor means the page need not be widened. The page
    // returned is the one from the last pass.
    if (mode.full() || !capped || page.next_cursor) return page;
    constexpr std::uint64_t kWholeReadAbove = 1'000'000;
    // The target is present here because a full mode has already returned. It doubles until it
    // reaches the threshold, then the read becomes full: from 600,000 the next pass uses
    // 1,200,000, and if that is still short and capped the one after reads everything.
    mode = *mode.target >= kWholeReadAbove ? CatalogScanMode::Full() : CatalogScanMode::Bounded(*mode.target * 2);
  }
}

// Counts the sessions in a workspace's scope from a single read, without the widening loop of the
// listing. The source statuses go out with the counts, so a caller can see how each source fared.
Result<WorkspaceSessionProjectionSummary> projection_summary_core(const SessionManagementDeps& deps,
                                                                  const ProjectionSummaryParams& p) {
  auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
  auto query = p.query.value_or(WorkspaceSessionCatalogQuery{});
  CatalogContext context{TRY(loaded(deps.workspaces)).get(), deps.storage_path, deps.sources};
  // There is no page to continue, so no cursor is given.
  auto mode = build_catalog_scan_mode(query, std::nullopt, 9999);
  auto data = TRY(build_workspace_scope_catalog_data(context, workspace_id, mode, query.session_attribution_mode,
                                                        query_engine(query)));
  // Must run before the erase below: it is given the whole list together with the query and yields
  // the overall totals as well as the filtered one. After the erase the entries that do not match
  // would be missing from it.
  auto counts = build_catalog_count_summary(data.entries, query);
  // Folders count the matching entries; the others are dropped in place
  // rather than the whole catalog copied.
  std::erase_if(data.entries, [&](const WorkspaceSessionCatalogEntry& e) { return !entry_matches_query(e, query); });
  auto folders = build_catalog_folder_count_summary(data.entries);
  // The scope kind follows from what the build found, not from the request. Partial sources stay a
  // list here, where a page gets them joined.
  return WorkspaceSessionProjectionSummary{
      .scope_kind = data.is_worktree ? ProjectionScopeKind::Worktree : ProjectionScopeKind::Project,
      .owner_workspace_ids = std::move(data.owner_workspace_ids),
      .active_total = counts.active,
      .archived_total = counts.archived,
      .all_total = counts.all,
      .filtered_total = counts.filtered,
      .folder_counts_by_id = std::move(folders.by_folder),
      .unassigned_folder_count = folders.unassigned,
      .partial_sources = std::move(data.partial_sources),
      .source_statuses = std::move(data.source_statuses)};
}

// Does not check that the registry is loaded, so a handler calls loaded first. The context holds a
// plain pointer, and deps must stay alive for as long as it is used.
CatalogContext catalog_context(const SessionManagementDeps& deps) {
  return CatalogContext{deps.workspaces.get(), deps.storage_path, deps.sources};
}

// A batch change of sessions; its file and engine work on the blocking pool.
template <class Core>
Result<WorkspaceSessionBatchMutationResponse> batch_on_pool(const std::shared_ptr<SessionManagementDeps>& deps,
                                                            const SessionIdsParams& p, Core core) {
  // Called only for its error: without a registry the batch stops before a job is queued.
  TRY(loaded(deps->workspaces));
  // The job captures the shared deps and a copy of the parameters, and builds the context inside
  // itself. The registry pointer in that context thus stays valid for the whole job. The session
  // ids go to the core as given; an empty list or duplicates are not filtered here.
  auto results = TRY(core::run_blocking(
      [deps, p, core]() -> Result<BatchResults> { return core(catalog_context(*deps), p.workspace_id, p.session_ids); }));
  return WorkspaceSessionBatchMutationResponse{std::move(results)};
}

// Of the commands bound here, only the two folder assignments look at the remote link; the others
// work on the local catalog even when it is on.
Status register_session_commands(command_registry::Binder& binder, const std::shared_ptr<SessionManagementDeps>& deps) {
  using Response = WorkspaceSessionBatchMutationResponse;
  TRY((binder.bind<GlobalListParams, WorkspaceSessionCatalogPage>(
      "list_global_codex_sessions", [deps](const GlobalListParams& p) -> Result<WorkspaceSessionCatalogPage> {
        TRY(loaded(deps->workspaces));
        // Stays in scope for the whole read and is destroyed only after the result has been built.
        session_logs::ReleaseAfterLargeReads release;
        return list_global_codex_sessions_core(catalog_context(*deps), p.query, p.cursor, p.limit);
      })));
  TRY((binder.bind<ListWorkspaceSessionsParams, WorkspaceSessionCatalogPage>(
      "list_project_related_sessions",
      [deps](const ListWorkspaceSessionsParams& p) -> Result<WorkspaceSessionCatalogPage> {
        TRY(loaded(deps->workspaces));
        session_logs::ReleaseAfterLargeReads release;
        return list_project_related_sessions_core(catalog_context(*deps), p.workspace_id, p.query, p.cursor, p.limit);
      })));
  TRY((binder.bind<ListWorkspaceSessionsParams, WorkspaceSessionCatalogPage>(
      "list_project_related_codex_sessions",
      [deps](const ListWorkspaceSessionsParams& p) -> Result<WorkspaceSessionCatalogPage> {
        TRY(loaded(deps->workspaces));
        session_logs::ReleaseAfterLargeReads release;
        // The same core as list_project_related_sessions; the sole difference is the query, which
        // force_codex_related_query rewrites, an absent one included.
        return list_project_related_sessions_core(catalog_context(*deps), p.workspace_id,
                                                  force_codex_related_query(p.query), p.cursor, p.limit);
      })));
  // The three batch commands differ only in the core function they pass. batch_on_pool supplies
  // the registry check, the pool job and the response around the results.
  TRY((binder.bind<SessionIdsParams, Response>("archive_workspace_sessions", [deps](const SessionIdsParams& p) {
    return batch_on_pool(deps, p, archive_workspace_sessions_core);
  })));
  TRY((binder.bind<SessionIdsParams, Response>("unarchive_workspace_sessions", [deps](const SessionIdsParams& p) {
    return batch_on_pool(deps, p, unarchive_workspace_sessions_core);
  })));
  TRY((binder.bind<SessionIdsParams, Response>("delete_workspace_sessions", [deps](const SessionIdsParams& p) {
    return batch_on_pool(deps, p, delete_workspace_sessions_core);
  })));
  TRY((binder.bind<WorkspaceIdParams, WorkspaceSessionArchiveEvidence>(
      "list_workspace_session_archive_evidence",
      [deps](const WorkspaceIdParams& p) -> Result<WorkspaceSessionArchiveEvidence> {
        TRY(loaded(deps->workspaces));
        // Runs directly in the handler, not as a pool job.
        return list_workspace_session_archive_evidence_core(catalog_context(*deps), p.workspace_id);
      })));
  TRY((binder.bind<AssignFolderParams, WorkspaceSessionAssignmentResponse>(
      "assign_workspace_session_folder",
      [deps](const AssignFolderParams& p) -> Result<WorkspaceSessionAssignmentResponse> {
        // Tested before the registry, so in remote mode the assignment goes through without a
        // registry loaded on this machine.
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionAssignmentResponse>(
              deps->remote, "assign_workspace_session_folder",
              json{{"workspaceId", p.workspace_id},
                   {"sessionId", p.session_id},
                   {"folderId", json_or_null(p.folder_id)}});
        TRY(loaded(deps->workspaces));
        // Copies of deps and p travel with the job, so it does not refer to the handler's
        // parameters.
        return core::run_blocking([deps, p]() -> Result<WorkspaceSessionAssignmentResponse> {
          return assign_workspace_session_folder_core(catalog_context(*deps), p.workspace_id, p.session_id,
                                                      p.folder_id);
        });
      })));
  TRY((binder.bind<AssignFoldersParams, Response>(
      "assign_workspace_session_folders", [deps](const AssignFoldersParams& p) -> Result<Response> {
        if (deps->remote.on())
          return forward_session_management_remote<Response>(deps->remote, "assign_workspace_session_folders",
                                                             json{{"workspaceId", p.workspace_id},
                                                                  {"sessionIds", p.session_ids},
                                                                  {"folderId", json_or_null(p.folder_id)}});
        TRY(loaded(deps->workspaces));
        // One core call handles the whole list of sessions with one target folder. An error from
        // the call itself leaves through TRY and no response is made.
        auto results = TRY(core::run_blocking([deps, p]() -> Result<BatchResults> {
          return assign_workspace_session_folders_core(catalog_context(*deps), p.workspace_id, p.session_ids,
                                                       p.folder_id);
        }));
        return Response{std::move(results)};
      })));
  return {};
}

}  // namespace

// One binding for both programs; the daemon's has no remote link, so it
// answers from its own catalog.
Status register_session_management(command_registry::Binder& binder, SessionManagementDeps deps) {
  // Each handler keeps a copy of this pointer, so the dependencies live as long as the last bound
  // handler, well after this function has returned.
  auto shared = std::make_shared<SessionManagementDeps>(std::move(deps));
  TRY(register_folder_commands(binder, shared));
  TRY(register_session_commands(binder, shared));
  // The listings read this machine's agent stores, also in remote mode; a
  // workspace this machine does not hold is the daemon's, whose sessions are
  // on the daemon's machine.
  auto daemons_workspace = [shared](const std::string& workspace_id) {
    // Without a remote link there is no daemon to ask, so an unknown workspace is left to the
    // local path, which reports the error.
    if (!shared->remote.on()) return false;
    // Kept as a Result instead of using TRY, because a registry that fails to load is an answer
    // here: the workspace is then taken as the daemon's.
    auto workspaces = loaded(shared->workspaces);
    // The first test must come first, as it keeps a failed result from being dereferenced. With
    // the link on, an id found in the local registry gives false and is listed here; an id not
    // found gives true and is forwarded.
    return !workspaces || !ensure_workspace_exists(**workspaces, unicode::trim(workspace_id));
  };
  TRY((binder.bind<ListWorkspaceSessionsParams, WorkspaceSessionCatalogPage>(
      "list_workspace_sessions",
      [shared, daemons_workspace](const ListWorkspaceSessionsParams& p) -> Result<WorkspaceSessionCatalogPage> {
        if (daemons_workspace(p.workspace_id)) {
          json params{{"workspaceId", p.workspace_id}};
          // Absent fields are left out and not sent as null. For the query this matters: its
          // schema treats null as a given value and refuses it, so a listing without a query would
          // fail on the daemon.
          if (p.query) params["query"] = types::to_parsed_value(*p.query);
          if (p.cursor) params["cursor"] = *p.cursor;
          if (p.limit) params["limit"] = *p.limit;
          return forward_session_management_remote<WorkspaceSessionCatalogPage>(shared->remote,
                                                                                "list_workspace_sessions", params);
        }
        session_logs::ReleaseAfterLargeReads release;
        return list_workspace_sessions_core(*shared, p);
      })));
  TRY((binder.bind<ProjectionSummaryParams, WorkspaceSessionProjectionSummary>(
      "get_workspace_session_projection_summary",
      [shared, daemons_workspace](const ProjectionSummaryParams& p) -> Result<WorkspaceSessionProjectionSummary> {
        if (daemons_workspace(p.workspace_id)) {
          json params{{"workspaceId", p.workspace_id}};
          // Follows the same rule as the listing: the key is added only when there is a query.
          if (p.query) params["query"] = types::to_parsed_value(*p.query);
          return forward_session_management_remote<WorkspaceSessionProjectionSummary>(
              shared->remote, "get_workspace_session_projection_summary", params);
        }
        session_logs::ReleaseAfterLargeReads release;
        return projection_summary_core(*shared, p);
      })));
  // Local also in remote mode: the mark belongs to this machine's sessions.
  TRY((binder.bind<RecordAutoSessionParams, void>(
      "record_auto_session_metadata", [shared](const RecordAutoSessionParams& p) -> Status {
        // The registry is passed to the job by reference, not copied. Its owner is the shared deps
        // that this handler holds, and the handler needs the job's Status before it can return.
        auto& workspaces = *TRY(loaded(shared->workspaces));
        return core::run_blocking([storage_path = shared->storage_path, &workspaces, p]() -> Status {
          return record_auto_session_metadata_core(storage_path, workspaces, p.workspace_id, p.session_id, p.metadata);
        });
      })));
  return {};
}

}  // namespace tolvex::session_management
