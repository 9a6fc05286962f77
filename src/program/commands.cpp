#include "program/commands.h"

#include <nlohmann/json.hpp>

#include "backend/commands.h"
#include "claude_home/commands.h"
#include "client_storage/commands.h"
#include "codex/home.h"
#include "command_registry/dispatcher.h"
#include "program/context.h"
#include "engine/commands.h"
#include "files/commands.h"
#include "input_history/commands.h"
#include "local_usage/commands.h"
#include "org_config/commands.h"
#include "remote_backend/commands.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_mode.h"
#include "backend/app_server/session.h"
#include "runtime/commands.h"
#include "runtime/session_lifecycle.h"
#include "settings/commands.h"
#include "state/app_state.h"
#include "vendors/commands.h"

namespace tolvex::program {

namespace {

// The folder of a registered workspace, copied out under the map's lock.
std::function<std::optional<std::string>(const std::string&)> workspace_paths(
    const std::weak_ptr<state::AppState>& weak) {
  return [weak](const std::string& id) -> std::optional<std::string> {
    auto state = weak.lock();
    if (!state) return std::nullopt;
    return state->workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
      auto it = map.find(id);
      if (it == map.end()) return std::nullopt;
      return it->second.path;
    });
  };
}

// The daemon client's settings transition, adapted to what a settings update
// holds while it saves.
class DaemonSettingsTransition final : public settings::SettingsTransition {
 public:
  explicit DaemonSettingsTransition(state::AppState& state)
      : transition_(remote_backend::begin_remote_backend_settings_transition(state)) {}
  void retire_for_settings(const types::AppSettings& settings) override {
    transition_.retire_for_settings(settings);
  }

 private:
  remote_backend::RemoteBackendSettingsTransition transition_;
};

// How the program starts a Codex session after a settings change or a reload:
// the daemon's sessions write to its sink; the desktop's to its emitter through
// the batching sink on the program's scheduler, reporting to the pool.
backend::ReloadSpawner session_spawner(const ProgramContext& program) {
  if (program.kind == ProgramKind::Daemon) {
    auto sink = program.sink;
    return backend::default_reload_spawner([sink] { return sink; });
  }
  return backend::program_session_spawner(program.emitter, program.state ? program.state->runtime_manager : nullptr,
                                          program.scheduler);
}

// The settings update's calls into the daemon client and the engines, and the
// Codex session restarts.
settings::SettingsHooks settings_hooks(const ProgramContext& program) {
  settings::SettingsHooks hooks;
  hooks.begin_transition = [](state::AppState& state) -> std::unique_ptr<settings::SettingsTransition> {
    return std::make_unique<DaemonSettingsTransition>(state);
  };
  hooks.sync_engine_configs = [](state::AppState& state) { state.sync_engine_configs_from_settings(); };
  if (!program.state) return hooks;
  std::weak_ptr<state::AppState> weak = program.state;
  hooks.restart_sessions.start_session = [spawn = session_spawner(program)](
                                             const types::WorkspaceEntry& entry,
                                             const std::optional<types::WorkspaceEntry>& parent,
                                             const types::AppSettings& settings) {
    return spawn(entry, parent ? &*parent : nullptr, settings);
  };
  hooks.restart_sessions.replace_session = [weak](const std::string& workspace_id,
                                                  std::shared_ptr<backend::app_server::WorkspaceSession> session) -> Status {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return runtime::session_lifecycle::replace_workspace_session_with_source(
        s->sessions, workspace_id, std::move(session), "settings-restart", s->runtime_manager.get(),
        backend::app_server::RuntimeShutdownSource::settings_restart);
  };
  return hooks;
}

// The saved settings and the registered workspaces as they are now.
std::function<Result<types::AppSettings>()> settings_reader(const std::shared_ptr<state::AppState>& state) {
  if (!state) return {};
  return [state] { return Result<types::AppSettings>(state->app_settings.get()); };
}

std::function<Result<storage::WorkspaceMap>()> workspaces_reader(const std::shared_ptr<state::AppState>& state) {
  if (!state) return {};
  return [state] { return Result<storage::WorkspaceMap>(state->workspaces.get()); };
}

// The reload over the program's maps, its reload lock and pool.
std::function<Result<backend::CodexRuntimeReloadResult>()> codex_reload(const ProgramContext& program) {
  if (!program.state) return {};
  return [state = program.state, spawn = session_spawner(program)] {
    backend::CodexReloadTargets targets{state->workspaces, state->sessions, state->app_settings,
                                        state->codex_reload_lock, state->runtime_manager.get()};
    return backend::reload_codex_runtime_config_local(targets, spawn);
  };
}

}  // namespace

command_registry::RemoteLink remote_link(const ProgramContext& program) {
  command_registry::RemoteLink link;
  if (program.kind == ProgramKind::Daemon || !program.state) return link;
  std::weak_ptr<state::AppState> weak = program.state;
  link.active = [weak] {
    auto s = weak.lock();
    return s && remote_backend::is_remote_mode(*s);
  };
  link.call = [weak, emitter = program.emitter](std::string_view method,
                                                const nlohmann::json& params) -> Result<nlohmann::json> {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return remote_backend::call_remote(*s, emitter, method, params);
  };
  return link;
}

Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program) {
  return register_backend_commands(binder, program, remote_link(program));
}

Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program,
                                 command_registry::RemoteLink remote) {
  const auto& state = program.state;
  TRY(client_storage::register_client_storage(binder));
  TRY(input_history::register_input_history(binder));
  TRY(org_config::register_org_config(binder));
  TRY(claude_home::register_claude_home(binder));
  TRY(backend::register_backend(binder, backend::BackendCommandDeps{.settings = settings_reader(state),
                                                                    .workspaces = workspaces_reader(state),
                                                                    .remote = remote,
                                                                    .reload = codex_reload(program)}));
  TRY(vendors::register_vendors(
      binder, vendors::VendorsDeps{.settings = settings_reader(state), .remote = remote, .emitter = program.emitter}));
  // Shares the state's ownership, so the commands keep the registry alive.
  TRY(local_usage::register_local_usage(
      binder, local_usage::LocalUsageDeps{.workspaces = state ? std::shared_ptr<const local_usage::WorkspaceRegistry>(
                                                                    state, &state->workspaces)
                                                              : nullptr}));
  TRY(remote_backend::register_remote_backend(binder, state));
  TRY(settings::register_settings(binder, settings::SettingsDeps{.state = state, .hooks = settings_hooks(program)}));
  TRY(files::register_files(binder,
                            files::AgentFileRoots{.workspace_path = workspace_paths(state),
                                                  .codex_home = [] { return codex::home::resolve_default_codex_home(); }},
                            remote));
  TRY(engine::register_engine(binder,
                              engine::EngineCommandDeps{.workspace_path = workspace_paths(state), .remote = remote}));
  // The Codex session service sets ensure_codex_session when it lands.
  TRY(runtime::register_runtime(binder, runtime::RuntimeCommandDeps{.state = state}));
  return {};
}

Status register_backend_commands(command_registry::CommandRegistry& registry, const ProgramContext& program,
                                 std::optional<command_registry::RemoteLink> remote) {
  command_registry::Binder binder;
  TRY(register_backend_commands(binder, program, remote ? std::move(*remote) : remote_link(program)));
  return registry.add_bindings(binder);
}

Status register_backend_commands(command_registry::CommandRegistry& registry,
                                 const std::shared_ptr<state::AppState>& state,
                                 std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                 std::optional<command_registry::RemoteLink> remote) {
  ProgramContext program;
  program.state = state;
  program.emitter = std::move(emitter);
  return register_backend_commands(registry, program, std::move(remote));
}

}  // namespace tolvex::program
