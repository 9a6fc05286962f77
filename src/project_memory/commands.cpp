/*
 * Answers the project_memory commands. register_project_memory binds each command name to a
 * parameter record, whose schema maps JSON names to fields, and to a handler. A handler passes its
 * work to run_memory_task, which runs it on the blocking pool, one task at a time. Functions that
 * work on stored records first go through existing_folder, which checks the id, migrates the store
 * and finds the folder; updates and deletions then go through change_record_file to a single day
 * file.
 */
#include "project_memory/commands.h"

#include <utility>

#include "command_registry/binder.h"
#include "core/executor.h"
#include "project_memory/classification.h"
#include "project_memory/compat.h"
#include "project_memory/diagnostics.h"
#include "project_memory/projection.h"
#include "project_memory/search.h"
#include "project_memory/store.h"

namespace tolvex::project_memory {

// The wrapper gives the settings their own key, so the command expects {"settings": {...}} and not
// the bare fields. The create and capture records do the same with "input".
struct SettingsParams {
  ProjectMemorySettings settings;
};
// Shared by the get and delete commands. Both ids are needed, as a record is only accepted when
// its workspace matches too.
struct MemoryRef {
  std::string workspace_id;
  std::string memory_id;
};
struct CreateParams {
  CreateProjectMemoryInput input;
};
struct UpdateParams {
  std::string workspace_id;
  std::string memory_id;
  UpdateProjectMemoryInput patch;
};
struct WorkspaceParams {
  std::string workspace_id;
};
// The default of false is for code that builds the record itself; the schema marks the field as
// required, so a command has to say which run it wants.
struct ReconcileParams {
  std::string workspace_id;
  bool dry_run = false;
};
struct CaptureParams {
  AutoCaptureInput input;
};

}  // namespace tolvex::project_memory

// These stand outside the namespace and ahead of the schema() definitions and the bind calls, both
// of which need the record types declared.
TOLVEX_DECLARE_RECORD(tolvex::project_memory::SettingsParams);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ListQuery);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::MemoryRef);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::CreateParams);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::UpdateParams);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::WorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ReconcileParams);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::CaptureParams);

namespace pm = tolvex::project_memory;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;

const RecordSchema& tolvex::types::RecordTraits<pm::SettingsParams>::schema() {
  using R = pm::SettingsParams;
  // Built on the first call and then shared; the language makes this initialization happen once
  // even when several threads arrive together. The schemas below work the same way.
  static const RecordSchema schema =
      make_record_schema<R>("SettingsParams", {field<&R::settings>("settings", Presence::Required)});
  return schema;
}

// Only the workspace is marked as required. The strings are the names callers send, so renaming a
// C++ member leaves the command unchanged, but editing a string breaks its callers.
const RecordSchema& tolvex::types::RecordTraits<pm::ListQuery>::schema() {
  using R = pm::ListQuery;
  static const RecordSchema schema = make_record_schema<R>(
      "ListQuery", {
                       field<&R::workspace_id>("workspaceId", Presence::Required),
                       field<&R::query>("query"),
                       field<&R::kind>("kind"),
                       field<&R::importance>("importance"),
                       field<&R::tag>("tag"),
                       field<&R::page>("page"),
                       field<&R::page_size>("pageSize"),
                   });
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::MemoryRef>::schema() {
  using R = pm::MemoryRef;
  static const RecordSchema schema =
      make_record_schema<R>("MemoryRef", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                          field<&R::memory_id>("memoryId", Presence::Required)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::CreateParams>::schema() {
  using R = pm::CreateParams;
  static const RecordSchema schema =
      make_record_schema<R>("CreateParams", {field<&R::input>("input", Presence::Required)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::UpdateParams>::schema() {
  using R = pm::UpdateParams;
  // The ids sit beside the patch and not inside it, so the record to change is named separately
  // from the new values.
  static const RecordSchema schema =
      make_record_schema<R>("UpdateParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                             field<&R::memory_id>("memoryId", Presence::Required),
                                             field<&R::patch>("patch", Presence::Required)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::WorkspaceParams>::schema() {
  using R = pm::WorkspaceParams;
  static const RecordSchema schema =
      make_record_schema<R>("WorkspaceParams", {field<&R::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::ReconcileParams>::schema() {
  using R = pm::ReconcileParams;
  static const RecordSchema schema =
      make_record_schema<R>("ReconcileParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                                field<&R::dry_run>("dryRun", Presence::Required)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::CaptureParams>::schema() {
  using R = pm::CaptureParams;
  static const RecordSchema schema =
      make_record_schema<R>("CaptureParams", {field<&R::input>("input", Presence::Required)});
  return schema;
}

namespace tolvex::project_memory {

namespace {

// The home folder is asked for on each call and not kept, so a failure to find it is the error of
// that one command.
Result<fs::path> root_of(const ProjectMemoryDeps& deps) { return memory_root(TRY(deps.home())); }

// The workspace's folder after the migration; none when it has no memories.
Result<std::optional<fs::path>> existing_folder(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                                std::int64_t now) {
  // The id is checked first, so a rejected one starts no migration and is not used to look for a
  // folder. The migration comes before the lookup, because the folder may only be found in the
  // migrated layout.
  TRY(workspace_id8(workspace_id));
  auto root = TRY(root_of(deps));
  TRY(ensure_migrated(root, now));
  return resolve_workspace_dir(root, workspace_id);
}

// Runs a day file's change on the file that holds the workspace's record.
Status change_record_file(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                          const std::string& memory_id, std::int64_t now,
                          const std::function<Result<bool>(DayFile&)>& change) {
  // A missing folder or record is an error here, while listing and getting answer with an empty
  // result. The record's file is found before it is locked, so each `change` has to look for the
  // record again in the day file it is given.
  auto folder = TRY(existing_folder(deps, workspace_id, now));
  if (!folder) return Err("workspace directory not found");
  auto path = TRY(find_memory_in_workspace(*folder, workspace_id, memory_id));
  if (!path) return Err("memory not found");
  return update_date_file(*path, change);
}

// Gives an index and not a pointer because erasing a record needs one. A deleted record with the
// same id is passed over, and so is one that belongs to another workspace.
std::optional<std::size_t> first_live(const DayFile& file, const std::string& workspace_id,
                                      const std::string& memory_id) {
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    const auto& r = file.items[i];
    if (r.id == memory_id && r.workspace_id == workspace_id && r.live()) return i;
  }
  return std::nullopt;
}

// Fields that are present replace the stored ones and absent ones leave them alone. The caller
// runs the turn projection and sets the time of change afterwards.
void apply_patch(ProjectMemoryItem& item, const MemoryFields& p, bool redact) {
  // Reads the value without a check when redaction is off, so it may only be called behind a test
  // that the field is present.
  auto text = [&](const std::optional<std::string>& value) {
    return redact && value ? redact_secrets(*value) : *value;
  };
  if (p.kind) item.kind = *p.kind;
  if (p.title) item.title = text(p.title);
  if (p.summary) item.summary = text(p.summary);
  if (p.importance) item.importance = *p.importance;
  if (p.source) item.source = *p.source;
  if (p.schema_version) item.schema_version = p.schema_version;
  if (p.record_kind) item.record_kind = p.record_kind;
  if (p.thread_id) item.thread_id = p.thread_id;
  if (p.turn_id) item.turn_id = p.turn_id;
  if (p.message_id) item.message_id = p.message_id;
  if (p.assistant_message_id) item.assistant_message_id = p.assistant_message_id;
  if (p.workspace_name) item.workspace_name = p.workspace_name;
  if (p.workspace_path) item.workspace_path = p.workspace_path;
  if (p.engine) item.engine = p.engine;
  // Detail, raw text, clean text and fingerprint change together; otherwise the duplicate test of
  // capture_auto would compare new text with a fingerprint of the old. Title and summary are not
  // rebuilt here.
  if (p.detail) {
    item.detail = item.raw_text = text(p.detail);
    item.clean_text = normalize_text(*item.detail, redact);
    item.fingerprint = calculate_fingerprint(item.workspace_id, item.clean_text);
  }
  // The given list replaces the stored tags as a whole; nothing is merged.
  if (p.tags) item.tags = normalize_tags(p.tags);
  auto turn_text = [&](std::optional<std::string>& field, const std::optional<std::string>& value) {
    // Without this return an absent value would be normalized and assigned over the text the turn
    // already has.
    if (!value) return;
    field = normalized_optional_text(value);
    if (field && redact) field = redact_secrets(*field);
  };
  turn_text(item.user_input, p.user_input);
  turn_text(item.assistant_response, p.assistant_response);
  turn_text(item.assistant_thinking_summary, p.assistant_thinking_summary);
  if (p.review_state) item.review_state = normalized_review_state(p.review_state);
}

}  // namespace

Result<ProjectMemorySettings> get_settings(const ProjectMemoryDeps& deps) { return read_settings(TRY(root_of(deps))); }

Result<ProjectMemorySettings> update_settings(const ProjectMemoryDeps& deps, const ProjectMemorySettings& settings) {
  // A failed write ends the command with its error. On success the answer is the settings as
  // passed in, not a fresh read of the file.
  TRY(write_settings(TRY(root_of(deps)), settings));
  return settings;
}

Result<ProjectMemoryListResult> list_memories(const ProjectMemoryDeps& deps, const ListQuery& q) {
  auto folder = TRY(existing_folder(deps, q.workspace_id, deps.now()));
  // A workspace without a folder has no memories yet, which is an empty list and not an error.
  if (!folder) return ProjectMemoryListResult{};
  // Filtering comes before paging, so a page is cut from the matches. The other way round, a page
  // could come back short while later pages still held matches.
  auto kept = filter_project_memory_items(TRY(read_workspace_memories(*folder)), q.workspace_id,
                                          {.query = q.query, .kind = q.kind, .importance = q.importance, .tag = q.tag});
  return page_project_memory_items(std::move(kept), q.page, q.page_size);
}

// Reads the workspace's memories and takes the first match. An unknown id and a deleted record
// both give none, so a caller cannot tell them apart.
Result<std::optional<ProjectMemoryItem>> get_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                                    const std::string& memory_id) {
  auto folder = TRY(existing_folder(deps, workspace_id, deps.now()));
  if (!folder) return std::nullopt;
  for (auto& item : TRY(read_workspace_memories(*folder)))
    if (item.id == memory_id && item.workspace_id == workspace_id && item.live())
      return std::optional<ProjectMemoryItem>(std::move(item));
  return std::nullopt;
}

Result<ProjectMemoryItem> update_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                        const std::string& memory_id, const UpdateProjectMemoryInput& patch) {
  const std::int64_t now = deps.now();
  // The result is kept without TRY on purpose: settings that cannot be read leave redaction on, as
  // in create_memory, and do not stop the update. Only a failure to find the root ends it here.
  const auto settings = read_settings(TRY(root_of(deps)));
  const bool redact = !settings || settings->desensitize_enabled;
  ProjectMemoryItem patched;
  TRY(change_record_file(deps, workspace_id, memory_id, now, [&](DayFile& file) -> Result<bool> {
    auto index = first_live(file, workspace_id, memory_id);
    // The record was there at the lookup but may have gone before the lock was taken. The update
    // then fails, as there is nothing left to patch.
    if (!index) return Err("memory not found");
    auto& item = file.items[*index];
    apply_patch(item, patch.fields, redact);
    // The projection has to see the patched fields, and the copy is taken last so that the answer
    // includes both it and the new time.
    apply_conversation_turn_projection(item);
    item.updated_at = now;
    patched = item;
    return true;
  }));
  return patched;
}

Status delete_memory(const ProjectMemoryDeps& deps, const std::string& workspace_id, const std::string& memory_id) {
  const std::int64_t now = deps.now();
  return change_record_file(deps, workspace_id, memory_id, now, [&](DayFile& file) -> Result<bool> {
    auto index = first_live(file, workspace_id, memory_id);
    // The file was found but has no live record with this id, for example because another process
    // deleted it in between. What was asked for already holds, so this counts as success.
    if (!index) return true;
    auto& item = file.items[*index];
    // A turn leaves no trace; a note stays, marked.
    if (compat::is_conversation_turn_record(item)) {
      // `item` refers into the list that is changed here, so it must not be used after this call.
      file.erase(*index);
    } else {
      item.deleted_at = now;
      item.updated_at = now;
    }
    return true;
  });
}

Result<ProjectMemoryDiagnosticsResult> diagnose_memories(const ProjectMemoryDeps& deps,
                                                         const std::string& workspace_id) {
  auto folder = TRY(existing_folder(deps, workspace_id, deps.now()));
  // The empty result still names the workspace, so the caller can match the answer to its
  // question.
  if (!folder) return ProjectMemoryDiagnosticsResult{.workspace_id = workspace_id};
  return diagnose_workspace_memories(workspace_id, *folder);
}

Result<ProjectMemoryReconcileResult> reconcile_memories(const ProjectMemoryDeps& deps, const std::string& workspace_id,
                                                        bool dry_run) {
  auto folder = TRY(existing_folder(deps, workspace_id, deps.now()));
  // Nothing to reconcile without a folder; the answer repeats the workspace and the mode and
  // leaves the rest at its defaults.
  if (!folder) return ProjectMemoryReconcileResult{.workspace_id = workspace_id, .dry_run = dry_run};
  return reconcile_workspace_memories(workspace_id, *folder, dry_run);
}

namespace {

// Every body runs on the blocking pool, one at a time in the process; a body
// that throws answers an error and leaves the gate open.
template <class F>
auto run_memory_task(F&& body) -> decltype(body()) {
  // The body is moved into the task and so does not depend on this frame. The call returns the
  // body's own result and not a future, which is why the handlers below can capture their
  // parameters by reference.
  return core::run_blocking([body = std::forward<F>(body)]() mutable -> decltype(body()) {
    // The guard encloses the lock, so an exception first unwinds through the lock, releasing it,
    // and only then becomes an error.
    return guard([&] { return with_file_lock(body); }, "project memory task failed");
  });
}

}  // namespace

Status register_project_memory(command_registry::Binder& binder, ProjectMemoryDeps deps) {
  using command_registry::NoParams;
  // Each handler holds its own copy of this pointer, so the dependencies live as long as the last
  // handler does. They are const because all handlers share them.
  auto d = std::make_shared<const ProjectMemoryDeps>(std::move(deps));
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two. The first binding that fails ends the registration with its error; nothing
  // here takes back the earlier ones.
  TRY((binder.bind<NoParams, ProjectMemorySettings>(
      "project_memory_get_settings", [d] { return run_memory_task([d] { return get_settings(*d); }); })));
  TRY((binder.bind<SettingsParams, ProjectMemorySettings>("project_memory_update_settings", [d](const SettingsParams& p) {
    return run_memory_task([d, &p] { return update_settings(*d, p.settings); });
  })));
  TRY((binder.bind<ListQuery, ProjectMemoryListResult>("project_memory_list", [d](const ListQuery& p) {
    return run_memory_task([d, &p] { return list_memories(*d, p); });
  })));
  // The optional in the result type carries "no such record" as a normal answer, apart from
  // errors.
  TRY((binder.bind<MemoryRef, std::optional<ProjectMemoryItem>>("project_memory_get", [d](const MemoryRef& p) {
    return run_memory_task([d, &p] { return get_memory(*d, p.workspace_id, p.memory_id); });
  })));
  TRY((binder.bind<CreateParams, ProjectMemoryItem>("project_memory_create", [d](const CreateParams& p) {
    return run_memory_task([d, &p] { return create_memory(*d, p.input); });
  })));
  TRY((binder.bind<UpdateParams, ProjectMemoryItem>("project_memory_update", [d](const UpdateParams& p) {
    return run_memory_task([d, &p] { return update_memory(*d, p.workspace_id, p.memory_id, p.patch); });
  })));
  // Binds void because a deletion has no value to answer; only its success or error goes back.
  TRY((binder.bind<MemoryRef, void>("project_memory_delete", [d](const MemoryRef& p) {
    return run_memory_task([d, &p] { return delete_memory(*d, p.workspace_id, p.memory_id); });
  })));
  TRY((binder.bind<WorkspaceParams, ProjectMemoryDiagnosticsResult>(
      "project_memory_diagnostics",
      [d](const WorkspaceParams& p) { return run_memory_task([d, &p] { return diagnose_memories(*d, p.workspace_id); }); })));
  TRY((binder.bind<ReconcileParams, ProjectMemoryReconcileResult>("project_memory_reconcile", [d](const ReconcileParams& p) {
    return run_memory_task([d, &p] { return reconcile_memories(*d, p.workspace_id, p.dry_run); });
  })));
  // The answer is none when nothing was captured: capture is off, the text is noise, or it is a
  // duplicate. None of these is an error.
  TRY((binder.bind<CaptureParams, std::optional<ProjectMemoryItem>>("project_memory_capture_auto", [d](const CaptureParams& p) {
    return run_memory_task([d, &p] { return capture_auto(*d, p.input); });
  })));
  return {};
}

}  // namespace tolvex::project_memory
