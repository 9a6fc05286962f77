#include "program/commands.h"

#include <nlohmann/json.hpp>

#include "backend/commands.h"
#include "claude_home/commands.h"
#include "client_storage/commands.h"
#include "codex/home.h"
#include "command_registry/dispatcher.h"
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
#include "settings/codex_config_core.h"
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

// The settings update's calls into the daemon client and the engines. The
// Codex session restarts are set here once the app-server sessions exist.
settings::SettingsHooks settings_hooks() {
  settings::SettingsHooks hooks;
  hooks.begin_transition = [](state::AppState& state) -> std::unique_ptr<settings::SettingsTransition> {
    return std::make_unique<DaemonSettingsTransition>(state);
  };
  hooks.sync_engine_configs = [](state::AppState& state) { state.sync_engine_configs_from_settings(); };
  hooks.restart_sessions_for = [](command_registry::CommandCall& call) {
    settings::SessionRestartHooks restart;
    auto state = call.state();
    if (!state) return restart;
    std::weak_ptr<state::AppState> weak = *state;
    auto spawn = backend::program_session_spawner(call.services().emitter, (*state)->runtime_manager);
    restart.start_session = [spawn](const types::WorkspaceEntry& entry,
                                    const std::optional<types::WorkspaceEntry>& parent,
                                    const types::AppSettings& settings) {
      return spawn(entry, parent ? &*parent : nullptr, settings);
    };
    restart.replace_session = [weak](const std::string& workspace_id,
                                     std::shared_ptr<backend::app_server::WorkspaceSession> session) -> Status {
      auto s = weak.lock();
      if (!s) return Err("the application is shutting down");
      return runtime::session_lifecycle::replace_workspace_session_with_source(
          s->sessions, workspace_id, std::move(session), "settings-restart", s->runtime_manager.get(),
          backend::app_server::RuntimeShutdownSource::settings_restart);
    };
    return restart;
  };
  return hooks;
}

}  // namespace

Status register_backend_commands(command_registry::CommandRegistry& registry,
                                 const std::shared_ptr<state::AppState>& state) {
  TRY(client_storage::register_client_storage_commands(registry));
  TRY(input_history::register_input_history_commands(registry));
  TRY(org_config::register_org_config_commands(registry));
  TRY(claude_home::register_claude_home_commands(registry));
  TRY(backend::register_backend_cli_commands(registry));
  TRY(vendors::register_vendors_commands(registry));
  TRY(local_usage::register_local_usage_commands(registry));
  TRY(settings::register_codex_config_commands(registry));
  TRY(remote_backend::register_remote_backend_commands(registry));
  TRY(settings::register_settings_commands(registry, settings_hooks()));
  TRY(files::register_files_commands(
      registry, files::AgentFileRoots{.workspace_path = workspace_paths(state),
                                      .codex_home = [] { return codex::home::resolve_default_codex_home(); }}));
  TRY(engine::register_engine_commands(registry, engine::EngineCommandDeps{.workspace_path = workspace_paths(state)}));
  // The Codex session service sets ensure_codex_session when it lands.
  TRY(runtime::register_runtime_commands(registry));
  return {};
}

command_registry::CommandServices backend_services(const std::shared_ptr<state::AppState>& state,
                                                   std::shared_ptr<event_sink::FrontendEmitter> emitter) {
  command_registry::CommandServices services;
  services.state = state;
  services.emitter = emitter;
  std::weak_ptr<state::AppState> weak = state;
  services.remote_mode = [weak] {
    auto s = weak.lock();
    return s && remote_backend::is_remote_mode(*s);
  };
  services.call_remote = [weak, emitter](std::string_view method,
                                         const nlohmann::json& params) -> Result<nlohmann::json> {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return remote_backend::call_remote(*s, emitter, method, params);
  };
  return services;
}

}  // namespace tolvex::program
