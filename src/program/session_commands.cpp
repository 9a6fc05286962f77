#include "program/session_commands.h"

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_commands/commands.h"
#include "codex_threads/commands.h"
#include "codex_threads/session_runtime.h"
#include "codex_threads/thread_ops.h"
#include "command_registry/dispatcher.h"
#include "core/log.h"
#include "engine/claude/session.h"
#include "engine/claude_history/commands.h"
#include "engine/cli_engine.h"
#include "engine/gemini_history/commands.h"
#include "engine/manager.h"
#include "engine/opencode/commands.h"
#include "engine/opencode/cores.h"
#include "program/context.h"
#include "program/state_lookups.h"
#include "runtime/commands.h"
#include "runtime/runtime_manager.h"
#include "session_management/commands.h"
#include "session_management/inputs.h"
#include "session_management/metadata_store.h"
#include "session_management/opencode_listing.h"
#include "session_management/provider_bindings.h"
#include "session_management/records.h"
#include "state/app_state.h"
#include "types/json_io.h"

namespace tolvex::program {

namespace {

// Cleans the catalog's records of a session deleted outside the catalog; a
// failure leaves a stale mark, which the catalog shows as a missing session.
std::function<void(const std::string&, const std::string&)> forget_catalog_session(
    const std::shared_ptr<state::AppState>& state, std::string engine) {
  std::weak_ptr<state::AppState> weak = state;
  return [weak, engine](const std::string& workspace_id, const std::string& session_id) {
    auto s = weak.lock();
    if (!s) return;
    if (auto done = session_management::forget_session_metadata(s->storage_path, workspace_id, engine, session_id);
        !done)
      log::warn("[session_management] could not clean metadata of {} session {}: {}", engine, session_id,
                done.error());
  };
}

// Records a session's auto-session mark in the catalog (the engine's own id,
// or a key already naming its engine); a failure is logged and the session
// goes on unmarked.
void record_catalog_auto_session(const std::weak_ptr<state::AppState>& weak, std::string_view engine,
                                 const std::string& workspace_id, const std::string& session_id,
                                 const nlohmann::json& metadata) {
  auto s = weak.lock();
  if (!s) return;
  if (auto done = session_management::record_auto_session_metadata_for_engine(s->storage_path, s->workspaces,
                                                                               workspace_id, engine, session_id, metadata);
      !done)
    log::warn("[session_management] could not record the auto-session mark of {} session {}: {}", engine, session_id,
              done.error());
}

// The same for deleters that know the workspace by its folder: every
// workspace registered at that folder.
std::function<void(const std::string&, const std::string&)> forget_catalog_session_at_path(
    const std::shared_ptr<state::AppState>& state, std::string engine) {
  std::weak_ptr<state::AppState> weak = state;
  auto forget = forget_catalog_session(state, engine);
  return [weak, forget](const std::string& workspace_path, const std::string& session_id) {
    auto s = weak.lock();
    if (!s) return;
    auto ids = s->workspaces.with([&](const storage::WorkspaceMap& map) {
      std::vector<std::string> found;
      for (const auto& [id, entry] : map)
        if (entry.path == workspace_path) found.push_back(id);
      return found;
    });
    for (const auto& id : ids) forget(id, session_id);
  };
}

// The Claude history's commands: the stored Claude configuration and the
// Claude engine, reached through the state while it lives.
engine::claude_history::ClaudeHistoryDeps claude_history_deps(const std::shared_ptr<state::AppState>& state,
                                                             command_registry::RemoteLink remote) {
  engine::claude_history::ClaudeHistoryDeps deps;
  deps.remote = std::move(remote);
  if (!state) return deps;
  std::weak_ptr<state::AppState> weak = state;
  deps.claude_config = [weak]() -> std::optional<engine::EngineConfig> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return std::nullopt;
    return s->engine_manager->get_engine_config(engine::EngineType::Claude);
  };
  deps.forget_deleted_session = [weak](const std::string& session_id) {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return;
    if (auto* claude = s->engine_manager->engine(engine::EngineType::Claude)) claude->forget_deleted_session(session_id);
  };
  deps.clean_up_session_catalog = forget_catalog_session_at_path(state, "claude");
  return deps;
}

// One map of a workspace's catalog metadata, read without the lock.
template <class T>
std::function<Result<T>(const std::string&)> catalog_reader(
    const std::shared_ptr<state::AppState>& state,
    Result<T> (*read)(const std::filesystem::path&, std::string_view)) {
  if (!state) return {};
  std::weak_ptr<state::AppState> weak = state;
  return [weak, read](const std::string& workspace_id) -> Result<T> {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return read(s->storage_path, workspace_id);
  };
}

// What the OpenCode commands read: the switch, the workspaces and the
// engine configuration, each copied at the call.
engine::opencode::OpenCodeEnv opencode_env(const std::shared_ptr<state::AppState>& state) {
  engine::opencode::OpenCodeEnv env;
  std::weak_ptr<state::AppState> weak = state;
  env.enabled = [weak] {
    auto s = weak.lock();
    return s && s->app_settings.get().opencode_enabled;
  };
  env.workspace_path = workspace_paths(state);
  env.config = [weak]() -> std::optional<engine::EngineConfig> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return std::nullopt;
    return s->engine_manager->get_engine_config(engine::EngineType::OpenCode);
  };
  env.clean_catalog_metadata_after_delete = forget_catalog_session(state, "opencode");
  return env;
}

// The Gemini history's view of the engines: the configured home and the live
// sessions that must forget a deleted chat.
engine::gemini_history::GeminiHistoryDeps gemini_history_deps(const ProgramContext& program,
                                                              command_registry::RemoteLink remote) {
  engine::gemini_history::GeminiHistoryDeps deps{.remote = std::move(remote)};
  if (!program.state) return deps;
  std::weak_ptr<state::AppState> weak = program.state;
  deps.custom_home = [weak]() -> std::optional<std::string> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return std::nullopt;
    auto config = s->engine_manager->get_engine_config(engine::EngineType::Gemini);
    return config ? config->home_dir : std::nullopt;
  };
  deps.forget_deleted_session = [weak](const std::string& session_id) {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return;
    if (auto* gemini = s->engine_manager->engine(engine::EngineType::Gemini)) gemini->forget_deleted_session(session_id);
  };
  deps.forget_catalog_metadata = forget_catalog_session_at_path(program.state, "gemini");
  return deps;
}

// The workspace's running Claude session, never started here.
std::function<std::shared_ptr<engine::claude::ClaudeSession>(const std::string&)> claude_sessions(
    const std::shared_ptr<state::AppState>& state) {
  std::weak_ptr<state::AppState> weak = state;
  return [weak](const std::string& workspace_id) -> std::shared_ptr<engine::claude::ClaudeSession> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return nullptr;
    auto* claude = s->engine_manager->engine(engine::EngineType::Claude);
    if (!claude) return nullptr;
    return std::dynamic_pointer_cast<engine::claude::ClaudeSession>(claude->find(workspace_id));
  };
}

// The workspace's Claude session, made when it has none.
std::function<Result<std::shared_ptr<engine::claude::ClaudeSession>>(const std::string&)> new_claude_sessions(
    const std::shared_ptr<state::AppState>& state) {
  std::weak_ptr<state::AppState> weak = state;
  return [weak](const std::string& workspace_id) -> Result<std::shared_ptr<engine::claude::ClaudeSession>> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return Err("the application is shutting down");
    auto path = workspace_paths(s)(workspace_id);
    if (!path) return Err("Workspace not found");
    auto* claude = s->engine_manager->engine(engine::EngineType::Claude);
    if (!claude) return Err("the Claude engine is not available");
    auto session = std::dynamic_pointer_cast<engine::claude::ClaudeSession>(claude->session_for(workspace_id, *path));
    if (!session) return Err("the Claude engine is not available");
    return session;
  };
}

// The session catalog over the registry and the data folder of the state.
session_management::SessionManagementDeps session_management_deps(
    const std::shared_ptr<state::AppState>& state, command_registry::RemoteLink remote,
    const std::shared_ptr<codex_threads::CodexSessionService>& codex_sessions) {
  session_management::SessionManagementDeps deps{.remote = std::move(remote)};
  if (!state) return deps;
  deps.workspaces = std::shared_ptr<const session_management::WorkspaceRegistry>(state, &state->workspaces);
  deps.storage_path = state->storage_path;
  std::weak_ptr<state::AppState> weak = state;
  auto engine_config = [weak](engine::EngineType type) -> std::optional<engine::EngineConfig> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return std::nullopt;
    return s->engine_manager->get_engine_config(type);
  };
  deps.sources.claude_config = [engine_config] { return engine_config(engine::EngineType::Claude); };
  deps.sources.gemini_home = [engine_config]() -> std::optional<std::string> {
    auto config = engine_config(engine::EngineType::Gemini);
    return config ? config->home_dir : std::nullopt;
  };
  deps.sources.opencode_sessions = [env = opencode_env(state)](const std::string& workspace_id) {
    return session_management::cached_opencode_sessions(env, workspace_id);
  };
  deps.sources.opencode_delete = [env = opencode_env(state)](const std::string& workspace_id,
                                                             const std::string& session_id) -> Status {
    TRY(engine::opencode::opencode_delete_session_core(env, workspace_id, session_id));
    return {};
  };
  deps.sources.forget_claude_session = [weak](const std::string& session_id) {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return;
    if (auto* claude = s->engine_manager->engine(engine::EngineType::Claude)) claude->forget_deleted_session(session_id);
  };
  deps.sources.archive_codex_thread = [weak](const std::string& workspace_id, const std::string& thread_id,
                                             const std::optional<std::string>& profile) {
    auto s = weak.lock();
    if (!s) return;
    (void)codex_threads::archive_thread_best_effort_core(s->sessions, workspace_id, thread_id, profile,
                                                         std::chrono::milliseconds(1500));
  };
  if (codex_sessions)
    deps.sources.unarchive_codex_thread = [weak = std::weak_ptr(codex_sessions)](
                                              const std::string& workspace_id, const std::string& thread_id,
                                              const std::optional<std::string>& profile) -> Status {
      auto service = weak.lock();
      if (!service) return Err("the Codex sessions have ended");
      auto session = TRY(service->ensure_codex_session_for_provider(workspace_id, profile));
      TRY(codex_threads::unarchive_thread_on(session, thread_id, std::chrono::seconds(10)));
      return {};
    };
  return deps;
}

// The pool's commands' view of the state; null while no state is loaded.
std::shared_ptr<const runtime::RuntimeStateView> runtime_view(const std::shared_ptr<state::AppState>& state) {
  if (!state) return nullptr;
  auto view = std::make_shared<runtime::RuntimeStateView>();
  view->pool = [state] { return state->runtime_manager; };
  view->sessions = [state]() -> runtime::session_lifecycle::SessionMap& { return state->sessions; };
  view->claude = [state]() -> engine::CliEngine* {
    return state->engine_manager ? state->engine_manager->engine(engine::EngineType::Claude) : nullptr;
  };
  view->settings = [state] { return state->app_settings.get(); };
  view->workspace = workspace_entries(state);
  return view;
}

// The pool's Claude row operations, through the state while it lives.
std::shared_ptr<const engine::ClaudePoolOps> claude_pool_ops(const std::weak_ptr<state::AppState>& weak) {
  auto ops = std::make_shared<engine::ClaudePoolOps>();
  auto pool = [weak]() -> std::shared_ptr<runtime::RuntimeManager> {
    auto s = weak.lock();
    return s ? s->runtime_manager : nullptr;
  };
  ops->record_starting = [pool](const types::WorkspaceEntry& entry, std::string_view source) {
    if (auto p = pool()) p->record_starting(entry, "claude", source);
  };
  ops->record_failure = [pool](const types::WorkspaceEntry& entry, std::string_view error, std::string_view source) {
    if (auto p = pool()) p->record_failure(entry, "claude", error, source);
  };
  ops->touch_turn = [pool](const types::WorkspaceEntry& entry, std::string_view lease) {
    if (auto p = pool()) p->touch_claude_turn_activity(entry, lease);
  };
  ops->touch_stream = [pool](const types::WorkspaceEntry& entry, std::string_view lease) {
    if (auto p = pool()) p->touch_claude_stream_activity(entry, lease);
  };
  ops->release = [pool](std::string_view workspace_id, std::string_view turn_lease, std::string_view stream_lease) {
    if (auto p = pool()) p->release_claude_terminal_activity(workspace_id, turn_lease, stream_lease);
  };
  ops->sync_if_source_active = [pool](const types::WorkspaceEntry& entry, std::string_view source,
                                      const std::vector<std::uint32_t>& pids) {
    if (auto p = pool()) p->sync_claude_runtime_if_source_active(entry, source, pids);
  };
  return ops;
}

// A remote client's autoSession must read as the session catalog's record.
Status check_auto_session_record(const nlohmann::json& value) {
  TRY(types::record_from_json_value<session_management::AutoSessionMetadata>(value));
  return {};
}

// A binding's parameters from a JSON object the program built, read as the
// dispatcher reads a page's.
class BuiltArguments final : public command_registry::ParamReader {
 public:
  BuiltArguments(std::string_view command, const nlohmann::json& params) : command_(command), params_(params) {}
  Status read(const types::FieldSchema& field, void* slot) const override {
    bool present = false;
    return types::detail::read_argument(field.codec(), command_, field.key, params_,
                                        field.presence != types::Presence::Required, &present, slot);
  }

 private:
  std::string_view command_;
  const nlohmann::json& params_;
};

// What the daemon's engine commands do differently: a Codex message becomes
// the Codex turn command's own call (bound before, in `binder`), the
// synchronous send refuses Codex, a message without continueSession starts
// a new conversation, and a message's autoSession must read as
// the catalog's record (and, below, the engines take the settings' programs
// before each operation).
void fill_daemon_engine_deps(engine::EngineCommandDeps& deps, const command_registry::Binder& binder) {
  if (const auto* send = binder.find("send_user_message"); send && send->run)
    deps.send_codex_message = [run = send->run](const nlohmann::json& params) {
      return run(BuiltArguments("send_user_message", params));
    };
  deps.sync_codex_refusal = "engine_send_message_sync for codex is not supported in daemon mode";
  deps.sync_claude_keeps_given_session = true;
  deps.check_auto_session = check_auto_session_record;
  deps.detect_before_answering = true;
  deps.continue_session_defaults_false = true;
}

// The engine commands' view of the program: engines, settings, workspaces,
// the pool's Claude row and the Codex sessions of the one-shot prompt.
engine::EngineCommandDeps engine_command_deps(const ProgramContext& program, command_registry::RemoteLink remote,
                                              const std::shared_ptr<codex_threads::CodexSessionService>& codex,
                                              const command_registry::Binder& binder) {
  engine::EngineCommandDeps deps{.workspace_path = workspace_paths(program.state), .remote = std::move(remote)};
  std::weak_ptr<state::AppState> weak = program.state;
  deps.engines = [weak]() -> std::shared_ptr<engine::EngineManager> {
    auto s = weak.lock();
    return s ? s->engine_manager : nullptr;
  };
  deps.settings = [weak] {
    auto s = weak.lock();
    return s ? s->app_settings.get() : types::AppSettings{};
  };
  deps.workspace = workspace_entries(weak);
  deps.emitter = program.emitter;
  deps.pool = claude_pool_ops(weak);
  // The router names a session by its key ("claude:<id>", or a bare Codex
  // thread id), which the catalog keeps as it is under that engine.
  deps.record_auto_session_metadata = [weak](const std::string& workspace_id, const std::string& key,
                                             const nlohmann::json& metadata) {
    auto colon = key.find(':');
    auto engine = colon == std::string::npos ? std::string_view("codex") : std::string_view(key).substr(0, colon);
    record_catalog_auto_session(weak, engine, workspace_id, key, metadata);
  };
  if (codex)
    deps.ensure_codex_session = [codex](const std::string& workspace_id)
        -> Result<std::shared_ptr<backend::app_server::WorkspaceSession>> {
      return codex->ensure_codex_session(workspace_id);
    };
  if (program.kind == ProgramKind::Daemon) {
    fill_daemon_engine_deps(deps, binder);
    deps.sync_engine_configs = [weak] {
      if (auto s = weak.lock()) s->sync_engine_configs_from_settings();
    };
  }
  return deps;
}

// The Codex conversation's commands; the daemon runs Codex only on the
// workspace's own home and checks a remote client's autoSession.
codex_commands::CodexCommandDeps codex_command_deps(const ProgramContext& program, command_registry::RemoteLink remote,
                                                    std::shared_ptr<codex_threads::CodexSessionService> sessions) {
  const auto& state = program.state;
  codex_commands::CodexCommandDeps deps{.sessions = std::move(sessions),
                                        .remote = std::move(remote),
                                        .emitter = program.emitter,
                                        .scheduler = program.scheduler,
                                        .claude_session = claude_sessions(state),
                                        .claude_session_or_new = new_claude_sessions(state),
                                        .after_delete = forget_catalog_session(state, "codex")};
  deps.record_auto_session = [weak = std::weak_ptr(state)](const std::string& workspace_id,
                                                           const std::string& thread_id,
                                                           const nlohmann::json& metadata) {
    record_catalog_auto_session(weak, "codex", workspace_id, thread_id, metadata);
  };
  if (program.kind == ProgramKind::Daemon) {
    deps.check_provider_profile = codex_commands::disk_provider_only;
    deps.check_auto_session = check_auto_session_record;
    deps.title_starts_session = false;
    deps.compaction_on_running_session = true;
  }
  return deps;
}

}  // namespace

Status register_session_commands(command_registry::Binder& binder, const ProgramContext& program,
                                 const command_registry::RemoteLink& remote,
                                 const std::shared_ptr<codex_threads::CodexSessionService>& codex_sessions,
                                 engine::MessageSend* engine_send) {
  const auto& state = program.state;
  TRY(codex_threads::register_codex_threads(
      binder, codex_threads::CodexThreadsDeps{
                  .workspaces = state ? std::shared_ptr<const codex_threads::WorkspaceTable>(state, &state->workspaces)
                                      : nullptr,
                  .remote = remote,
                  .sessions = codex_sessions,
                  .folder_assignments = catalog_reader(state, &session_management::read_workspace_session_folder_assignments),
                  .provider_bindings = catalog_reader(state, &session_management::read_codex_provider_bindings)}));
  TRY(codex_commands::register_codex_commands(binder, codex_command_deps(program, remote, codex_sessions)));
  TRY(engine::register_engine(binder, engine_command_deps(program, remote, codex_sessions, binder), engine_send));
  TRY(engine::opencode::register_opencode_commands(binder, opencode_env(state)));
  TRY(engine::claude_history::register_claude_history_commands(binder, claude_history_deps(state, remote)));
  runtime::RuntimeCommandDeps runtime_deps{.state = runtime_view(state)};
  if (codex_sessions)
    runtime_deps.ensure_codex_session = [codex_sessions](const types::WorkspaceEntry& workspace) -> Status {
      TRY(codex_sessions->ensure_codex_session(workspace.id));
      return {};
    };
  TRY(runtime::register_runtime(binder, std::move(runtime_deps)));
  TRY(engine::gemini_history::register_gemini_history_commands(binder, gemini_history_deps(program, remote)));
  TRY(session_management::register_session_management(binder, session_management_deps(state, remote, codex_sessions)));
  return {};
}

}  // namespace tolvex::program
