#include "bin/tolvex_daemon/server/daemon_state.h"

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "core/strings.h"
#include "runtime/runtime_manager.h"

namespace tolvex::daemon {

std::optional<std::string> parse_engine_type_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string name(core::trim(*text));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "claude" || name == "codex" || name == "gemini" || name == "opencode") return name;
  return std::nullopt;
}

state::StartupHooks daemon_startup_hooks(const std::filesystem::path& data_dir) {
  auto hooks = state::default_startup_hooks();
  hooks.app_data_dir = [data_dir]() -> Result<std::filesystem::path> { return data_dir; };
  hooks.prepare_app_data_dir = nullptr;
  // A ledger of its own: the desktop's start never ends the daemon's
  // runtimes, nor the daemon's the desktop's.
  hooks.create_runtime_manager = [](const std::filesystem::path& dir) {
    return std::make_shared<runtime::RuntimeManager>(dir, runtime::ledger::kDaemonLedgerFileName);
  };
  return hooks;
}

std::shared_ptr<DaemonState> DaemonState::load(const DaemonConfig& config, std::shared_ptr<DaemonEventSink> event_sink) {
  return load(config, std::move(event_sink), daemon_startup_hooks(config.data_dir));
}

std::shared_ptr<DaemonState> DaemonState::load(const DaemonConfig& config, std::shared_ptr<DaemonEventSink> event_sink,
                                               const state::StartupHooks& hooks) {
  // The desktop's loading order, step for step; its state is only the vessel.
  auto loaded = state::AppState::load(hooks);
  auto state = std::make_shared<DaemonState>();
  state->data_dir = loaded->data_dir();
  state->workspaces.set(loaded->workspaces.get());
  state->storage_path = loaded->storage_path;
  state->settings_path = loaded->settings_path;
  auto settings = loaded->app_settings.get();
  state->active_engine.set(parse_engine_type_string(settings.default_engine).value_or("codex"));
  state->web_service.set(WebServiceRuntime{
      .running = false,
      .rpc_endpoint = config.listen,
      .token = config.token,
      .last_error = std::nullopt,
      .configured_port = settings.web_service_port == 0 ? kDefaultWebServicePort : settings.web_service_port,
  });
  state->app_settings.set(std::move(settings));
  state->event_sink = std::move(event_sink);
  state->engine_manager = loaded->engine_manager;
  state->runtime_manager = loaded->runtime_manager;
  return state;
}

}  // namespace tolvex::daemon
