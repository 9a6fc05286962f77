#include "program/commands.h"

#include "claude_home/commands.h"
#include "client_storage/commands.h"
#include "codex/commands.h"
#include "codex/home.h"
#include "command_registry/dispatcher.h"
#include "files/commands.h"
#include "input_history/commands.h"
#include "org_config/commands.h"
#include "settings/commands.h"
#include "state/app_state.h"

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

// The settings update's calls into the daemon client (its settings
// transition), the Codex sessions (start and swap) and the engines (config
// sync); each is set here once its subsystem exists.
settings::SettingsHooks settings_hooks() { return {}; }

}  // namespace

Status register_backend_commands(command_registry::CommandRegistry& registry,
                                 const std::shared_ptr<state::AppState>& state) {
  TRY(client_storage::register_client_storage_commands(registry));
  TRY(input_history::register_input_history_commands(registry));
  TRY(org_config::register_org_config_commands(registry));
  TRY(claude_home::register_claude_home_commands(registry));
  TRY(codex::register_codex_commands(registry));
  TRY(settings::register_settings_commands(registry, settings_hooks()));
  TRY(files::register_files_commands(
      registry, files::AgentFileRoots{.workspace_path = workspace_paths(state),
                                      .codex_home = [] { return codex::home::resolve_default_codex_home(); }}));
  return {};
}

command_registry::CommandServices backend_services(const std::shared_ptr<state::AppState>& state) {
  command_registry::CommandServices services;
  services.state = state;
  std::weak_ptr<state::AppState> weak = state;
  services.remote_mode = [weak] {
    auto s = weak.lock();
    return s && s->app_settings.with(
                    [](const types::AppSettings& settings) { return settings.backend_mode == types::BackendMode::Remote; });
  };
  return services;
}

}  // namespace tolvex::program
