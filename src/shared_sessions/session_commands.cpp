/*
 * Creates, reads, changes and deletes the shared sessions of a workspace. Each command first
 * checks that the workspace is registered, and those given a thread id parse it into a session id
 * before they reach the stored session. Changes to an existing session run as a callback inside
 * update_shared_session_meta, and what the answer needs is copied out of that callback or taken
 * from the meta it returns. A snapshot sync writes the meta and then the log, while loading
 * returns the meta together with the snapshot. The schemas at the end set the JSON names of the
 * answers.
 */
#include "shared_sessions/session_commands.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::shared_sessions {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The key of an engine in bindings_by_engine. The send uses the same wire name; a key spelled
// differently would give one engine two bindings.
std::string wire(EngineType engine) { return std::string(engine::engine_wire_name(engine)); }

// The engine's binding, added as a placeholder when the meta has none.
SharedEngineBinding& binding_or_placeholder(SharedSessionMeta& meta, EngineType engine, std::uint64_t now) {
  // The placeholder, and with it a new UUID, is made only when the entry was missing; an existing
  // binding keeps its native id and sync position. The reference points into the meta, so use it
  // only while that meta lives.
  auto [it, added] = meta.bindings_by_engine.try_emplace(wire(engine));
  if (added) it->second = placeholder_binding(engine, now);
  return it->second;
}

}  // namespace

// last_synced_turn_seq of 0 marks an engine that has seen nothing, so a send treats every counted
// turn as unseen. Each call draws a new UUID: two placeholders for the same engine differ, and a
// caller has to go on with the one it stored.
SharedEngineBinding placeholder_binding(EngineType engine, std::uint64_t now) {
  return SharedEngineBinding{.engine = engine,
                             .native_thread_id = engine_binding_thread_id(engine, crypto::uuid_v4()),
                             .created_at = now,
                             .last_used_at = now,
                             .last_synced_turn_seq = 0};
}

Status ensure_known_workspace(const WorkspaceTable& workspaces, const std::string& workspace_id) {
  bool known = workspaces.with([&](const storage::WorkspaceMap& map) { return map.contains(workspace_id); });
  if (!known) return Err("workspace not found: " + workspace_id);
  return {};
}

Result<SharedStartAnswer> start_shared_session(const SessionContext& context, const std::string& workspace_id,
                                  std::optional<EngineType> selected_engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  // No choice means Claude. The check below runs on the resolved engine, before any folder is
  // created.
  auto engine = selected_engine.value_or(EngineType::Claude);
  TRY(check_supported_engine(engine));
  auto now = context.now();
  // No binding is set here; selecting an engine, updating a native id or sending a message adds
  // one.
  SharedSessionMeta meta{.id = crypto::uuid_v4(),
                         .workspace_id = workspace_id,
                         .title = std::string(kDefaultTitle),
                         .created_at = now,
                         .updated_at = now,
                         .selected_engine = engine,
                         .last_turn_seq = 0};
  auto dir = TRY(shared_session_dir(workspace_id, meta.id));
  std::error_code ec;
  // A folder that already exists is not an error for this call; only ec tells of a real failure.
  fs::create_directories(dir, ec);
  if (ec) return Err(core::os_error_text(ec));
  TRY(write_shared_session_meta(meta));
  // The answer carries the thread id form of the session id. Later commands take that form and
  // turn it back with parse_shared_session_id.
  return SharedStartAnswer{.result = {.thread = {.engine_source = engine,
                                                 .id = shared_thread_id(meta.id),
                                                 .name = meta.title,
                                                 .selected_engine = engine,
                                                 .updated_at = now}}};
}

Result<std::vector<SharedSessionSummary>> list_shared_sessions(const SessionContext& context,
                                                               const std::string& workspace_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  return list_workspace_shared_sessions(workspace_id);
}

Result<SharedSessionLoaded> load_shared_session(const SessionContext& context, const std::string& workspace_id,
                                 const std::string& thread_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  auto loaded = TRY(load_meta_and_snapshot(workspace_id, session_id));
  const auto& meta = loaded.meta;
  // Without a snapshot the session loads with an empty item list instead of failing. engine_source
  // and selected_engine carry the same value.
  return SharedSessionLoaded{.engine_source = meta.selected_engine,
                             .id = meta.id,
                             .items = loaded.snapshot ? loaded.snapshot->items : std::vector<json>{},
                             .selected_engine = meta.selected_engine,
                             .thread_id = shared_thread_id(meta.id),
                             .title = meta.title,
                             .updated_at = meta.updated_at};
}

Result<SharedEngineSelected> set_shared_session_selected_engine(const SessionContext& context, const std::string& workspace_id,
                                                const std::string& thread_id, EngineType engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  TRY(check_supported_engine(engine));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  std::string native;
  auto meta = TRY(update_shared_session_meta(workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    // The clock is read inside the callback, so the time belongs to the change itself and not to
    // the start of the command.
    auto now = context.now();
    // Selecting an engine leaves an existing last_synced_turn_seq alone. An engine last synced at
    // turn 3 still stands at 3 when it is picked again at turn 7, and the next send can fill the
    // gap.
    auto& binding = binding_or_placeholder(m, engine, now);
    binding.last_used_at = now;
    // Copied out because the binding is a reference into the meta of this callback. On a first
    // selection this is the placeholder's id.
    native = binding.native_thread_id;
    m.selected_engine = engine;
    m.updated_at = now;
    return {};
  }));
  return SharedEngineSelected{.engine_source = engine,
                              .native_thread_id = native,
                              .selected_engine = engine,
                              .thread_id = shared_thread_id(meta.id)};
}

// Sets a binding's native id, either outright or as a compare-and-set when the caller names the
// old id. The new id is validated before the meta is opened for change, so a rejected id alters
// nothing.
Result<SharedNativeBinding> update_shared_session_native_binding(const SessionContext& context, const NativeBindingUpdate& update) {
  TRY(ensure_known_workspace(*context.workspaces, update.workspace_id));
  TRY(check_supported_engine(update.engine));
  auto session_id = TRY(parse_shared_session_id(update.thread_id));
  auto new_id = TRY(validate_shared_native_thread_id(update.new_native_thread_id));
  std::string kept;
  auto meta = TRY(update_shared_session_meta(update.workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    auto [it, added] = m.bindings_by_engine.try_emplace(wire(update.engine));
    auto& binding = it->second;
    if (added) {
      auto now = context.now();
      // A binding created here starts at the session's current turn, unlike a placeholder, which
      // starts at 0. The caller names an existing thread, and it counts as having seen the turns
      // so far.
      binding = SharedEngineBinding{.engine = update.engine,
                                    .native_thread_id = new_id,
                                    .created_at = now,
                                    .last_used_at = now,
                                    .last_synced_turn_seq = m.last_turn_seq};
    }
    // No old id means replace without asking. With old id "a" and a stored "b" nothing is replaced
    // and "b" is reported back; surrounding blanks do not count as a difference. For a binding
    // just added the outcome is the same either way, since it already holds new_id.
    if (!update.old_native_thread_id ||
        unicode::trim(*update.old_native_thread_id) == unicode::trim(binding.native_thread_id)) {
      binding.native_thread_id = new_id;
      binding.last_used_at = context.now();
    }
    kept = binding.native_thread_id;
    m.updated_at = context.now();
    return {};
  }));
  // The id that stays: a compare-and-set that did not match leaves the
  // binding's own.
  return SharedNativeBinding{.engine = update.engine, .native_thread_id = kept, .thread_id = shared_thread_id(meta.id)};
}

Result<SharedSnapshotSynced> sync_shared_session_snapshot(const SessionContext& context, const std::string& workspace_id,
                                          const std::string& thread_id, const std::vector<json>& items,
                                          EngineType engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  TRY(check_supported_engine(engine));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  // One reading serves the meta, the log entry and the answer, so the three times agree.
  auto now = context.now();
  auto turns = count_user_turns(items);
  auto title = extract_first_user_title(items);
  auto meta = TRY(update_shared_session_meta(workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    m.selected_engine = engine;
    m.updated_at = now;
    // Taken from the given items and not added to the old value, so a shorter snapshot lowers it.
    // It also replaces the count that a send recorded in advance.
    m.last_turn_seq = turns;
    // Items that yield no title leave the present one in place.
    if (title) m.title = *title;
    return {};
  }));
  // The entry holds the full item list and not a difference to the snapshot before it. An error
  // here comes after the meta update, which then stands.
  TRY(append_shared_session_log_entry(
      workspace_id, session_id,
      SharedSessionSnapshotEntry{
          .kind = "snapshot", .created_at = now, .selected_engine = engine, .last_turn_seq = turns, .items = items}));
  return SharedSnapshotSynced{.last_turn_seq = turns, .thread_id = shared_thread_id(meta.id), .updated_at = now};
}

Result<SharedSessionDeleted> delete_shared_session(const SessionContext& context, const std::string& workspace_id,
                                   const std::string& thread_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  // The folder is derived from the parsed session id and not from the raw argument, so an id that
  // does not parse ends the command before the recursive removal.
  auto dir = TRY(shared_session_dir(workspace_id, session_id));
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link counts as present; remove_all
  // then takes away the link and not its target.
  bool exists = fs::exists(fs::symlink_status(dir, ec));
  if (exists) {
    fs::remove_all(dir, ec);
    if (ec) return Err(core::os_error_text(ec));
  }
  // A session that is already gone gives deleted = false and no error, so deleting twice succeeds.
  // The thread id is returned as it was given, because no meta is loaded to rebuild it from.
  return SharedSessionDeleted{.deleted = exists, .thread_id = thread_id};
}

}  // namespace tolvex::shared_sessions

namespace tolvex::types {

namespace ss = tolvex::shared_sessions;

// Like the schemas below, a function-local static: built once on the first call, even with several
// threads, and valid until the program ends. The quoted names are the JSON keys, so renaming a C++
// member leaves the JSON alone, while changing a quoted name breaks its readers.
const RecordSchema& RecordTraits<ss::SharedThread>::schema() {
  using R = ss::SharedThread;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedThread", {field<&R::engine_source>("engineSource", Presence::Required),
                       field<&R::id>("id", Presence::Required),
                       field<&R::name>("name", Presence::Required),
                       field<&R::native_thread_ids>("nativeThreadIds", Presence::Required),
                       field<&R::selected_engine>("selectedEngine", Presence::Required),
                       field<&R::thread_kind>("threadKind", Presence::Required),
                       field<&R::updated_at>("updatedAt", Presence::Required)});
  return schema;
}

// The middle layer of the start answer, which comes out as {"result": {"thread": {...}}}.
// started_thread_id in the send accepts the same nesting from a Codex thread start.
const RecordSchema& RecordTraits<ss::SharedStartResult>::schema() {
  using R = ss::SharedStartResult;
  static const RecordSchema schema =
      make_record_schema<R>("SharedStartResult", {field<&R::thread>("thread", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ss::SharedStartAnswer>::schema() {
  using R = ss::SharedStartAnswer;
  static const RecordSchema schema =
      make_record_schema<R>("SharedStartAnswer", {field<&R::result>("result", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ss::SharedSessionLoaded>::schema() {
  using R = ss::SharedSessionLoaded;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSessionLoaded", {field<&R::engine_source>("engineSource", Presence::Required),
                              field<&R::id>("id", Presence::Required),
                              field<&R::items>("items", Presence::Required),
                              field<&R::selected_engine>("selectedEngine", Presence::Required),
                              field<&R::thread_id>("threadId", Presence::Required),
                              field<&R::thread_kind>("threadKind", Presence::Required),
                              field<&R::title>("title", Presence::Required),
                              field<&R::updated_at>("updatedAt", Presence::Required)});
  return schema;
}

// engineSource and selectedEngine both receive the engine just chosen; nativeThreadId may still be
// a placeholder.
const RecordSchema& RecordTraits<ss::SharedEngineSelected>::schema() {
  using R = ss::SharedEngineSelected;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedEngineSelected", {field<&R::engine_source>("engineSource", Presence::Required),
                               field<&R::native_thread_id>("nativeThreadId", Presence::Required),
                               field<&R::selected_engine>("selectedEngine", Presence::Required),
                               field<&R::thread_id>("threadId", Presence::Required),
                               field<&R::thread_kind>("threadKind", Presence::Required)});
  return schema;
}

// Here the key is "engine", not "engineSource", and there is no "threadKind". nativeThreadId is
// the id that stayed in the binding, which lets a caller see whether its compare-and-set took
// effect.
const RecordSchema& RecordTraits<ss::SharedNativeBinding>::schema() {
  using R = ss::SharedNativeBinding;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedNativeBinding", {field<&R::engine>("engine", Presence::Required),
                              field<&R::native_thread_id>("nativeThreadId", Presence::Required),
                              field<&R::thread_id>("threadId", Presence::Required)});
  return schema;
}

// lastTurnSeq is the number of user turns counted in the items just sent, not a number of items.
const RecordSchema& RecordTraits<ss::SharedSnapshotSynced>::schema() {
  using R = ss::SharedSnapshotSynced;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSnapshotSynced", {field<&R::last_turn_seq>("lastTurnSeq", Presence::Required),
                               field<&R::thread_id>("threadId", Presence::Required),
                               field<&R::updated_at>("updatedAt", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ss::SharedSessionDeleted>::schema() {
  using R = ss::SharedSessionDeleted;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSessionDeleted",
      {field<&R::deleted>("deleted", Presence::Required), field<&R::thread_id>("threadId", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
