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

std::string wire(EngineType engine) { return std::string(engine::engine_wire_name(engine)); }

// The engine's binding, added as a placeholder when the meta has none.
SharedEngineBinding& binding_or_placeholder(SharedSessionMeta& meta, EngineType engine, std::uint64_t now) {
  auto [it, added] = meta.bindings_by_engine.try_emplace(wire(engine));
  if (added) it->second = placeholder_binding(engine, now);
  return it->second;
}

}  // namespace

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

Result<json> start_shared_session(const SessionContext& context, const std::string& workspace_id,
                                  std::optional<EngineType> selected_engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  auto engine = selected_engine.value_or(EngineType::Claude);
  TRY(check_supported_engine(engine));
  auto now = context.now();
  SharedSessionMeta meta{.id = crypto::uuid_v4(),
                         .workspace_id = workspace_id,
                         .title = std::string(kDefaultTitle),
                         .created_at = now,
                         .updated_at = now,
                         .selected_engine = engine,
                         .last_turn_seq = 0};
  auto dir = TRY(shared_session_dir(workspace_id, meta.id));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(core::os_error_text(ec));
  TRY(write_shared_session_meta(meta));
  json thread = json::object();
  thread["id"] = shared_thread_id(meta.id);
  thread["name"] = meta.title;
  thread["updatedAt"] = now;
  thread["threadKind"] = "shared";
  thread["engineSource"] = wire(engine);
  thread["selectedEngine"] = wire(engine);
  thread["nativeThreadIds"] = json::array();
  return json{{"result", {{"thread", std::move(thread)}}}};
}

Result<std::vector<SharedSessionSummary>> list_shared_sessions(const SessionContext& context,
                                                               const std::string& workspace_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  return list_workspace_shared_sessions(workspace_id);
}

Result<json> load_shared_session(const SessionContext& context, const std::string& workspace_id,
                                 const std::string& thread_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  auto loaded = TRY(load_meta_and_snapshot(workspace_id, session_id));
  const auto& meta = loaded.meta;
  json out = json::object();
  out["id"] = meta.id;
  out["threadId"] = shared_thread_id(meta.id);
  out["title"] = meta.title;
  out["selectedEngine"] = wire(meta.selected_engine);
  out["threadKind"] = "shared";
  out["engineSource"] = wire(meta.selected_engine);
  out["items"] = loaded.snapshot ? json(loaded.snapshot->items) : json::array();
  out["updatedAt"] = meta.updated_at;
  return out;
}

Result<json> set_shared_session_selected_engine(const SessionContext& context, const std::string& workspace_id,
                                                const std::string& thread_id, EngineType engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  TRY(check_supported_engine(engine));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  std::string native;
  auto meta = TRY(update_shared_session_meta(workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    auto now = context.now();
    auto& binding = binding_or_placeholder(m, engine, now);
    binding.last_used_at = now;
    native = binding.native_thread_id;
    m.selected_engine = engine;
    m.updated_at = now;
    return {};
  }));
  json out = json::object();
  out["threadId"] = shared_thread_id(meta.id);
  out["selectedEngine"] = wire(engine);
  out["engineSource"] = wire(engine);
  out["threadKind"] = "shared";
  out["nativeThreadId"] = native;
  return out;
}

Result<json> update_shared_session_native_binding(const SessionContext& context, const NativeBindingUpdate& update) {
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
      binding = SharedEngineBinding{.engine = update.engine,
                                    .native_thread_id = new_id,
                                    .created_at = now,
                                    .last_used_at = now,
                                    .last_synced_turn_seq = m.last_turn_seq};
    }
    if (!update.old_native_thread_id ||
        unicode::trim(*update.old_native_thread_id) == unicode::trim(binding.native_thread_id)) {
      binding.native_thread_id = new_id;
      binding.last_used_at = context.now();
    }
    kept = binding.native_thread_id;
    m.updated_at = context.now();
    return {};
  }));
  json out = json::object();
  out["threadId"] = shared_thread_id(meta.id);
  out["engine"] = wire(update.engine);
  // The id that stays: a compare-and-set that did not match leaves the
  // binding's own.
  out["nativeThreadId"] = kept;
  return out;
}

Result<json> sync_shared_session_snapshot(const SessionContext& context, const std::string& workspace_id,
                                          const std::string& thread_id, const std::vector<json>& items,
                                          EngineType engine) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  TRY(check_supported_engine(engine));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  auto now = context.now();
  auto turns = count_user_turns(items);
  auto title = extract_first_user_title(items);
  auto meta = TRY(update_shared_session_meta(workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    m.selected_engine = engine;
    m.updated_at = now;
    m.last_turn_seq = turns;
    if (title) m.title = *title;
    return {};
  }));
  TRY(append_shared_session_log_entry(
      workspace_id, session_id,
      SharedSessionSnapshotEntry{
          .kind = "snapshot", .created_at = now, .selected_engine = engine, .last_turn_seq = turns, .items = items}));
  json out = json::object();
  out["threadId"] = shared_thread_id(meta.id);
  out["updatedAt"] = now;
  out["lastTurnSeq"] = turns;
  return out;
}

Result<json> delete_shared_session(const SessionContext& context, const std::string& workspace_id,
                                   const std::string& thread_id) {
  TRY(ensure_known_workspace(*context.workspaces, workspace_id));
  auto session_id = TRY(parse_shared_session_id(thread_id));
  auto dir = TRY(shared_session_dir(workspace_id, session_id));
  std::error_code ec;
  bool exists = fs::exists(fs::symlink_status(dir, ec));
  if (exists) {
    fs::remove_all(dir, ec);
    if (ec) return Err(core::os_error_text(ec));
  }
  json out = json::object();
  out["deleted"] = exists;
  out["threadId"] = thread_id;
  return out;
}

}  // namespace tolvex::shared_sessions
