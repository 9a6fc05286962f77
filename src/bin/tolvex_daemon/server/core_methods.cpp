#include "bin/tolvex_daemon/server/core_methods.h"

#include <nlohmann/json.hpp>

#include "backend/commands.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_params.h"
#include "settings/codex_config_core.h"
#include "types/json_io.h"

namespace tolvex::daemon {

using nlohmann::json;

namespace {

json ok_form() { return json{{"ok", true}}; }

}  // namespace

Status register_core_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state) {
  TRY(methods.bind(
      "reload_codex_runtime_config",
      [state](const MethodCall&) -> Result<json> {
        if (!state) return std::unexpected(std::string("daemon state is not loaded"));
        std::shared_ptr<event_sink::EventSink> sink = state->event_sink;
        auto spawn = backend::default_reload_spawner([sink] { return sink; });
        auto& app = state->app();
        backend::CodexReloadTargets targets{app.workspaces, app.sessions, app.app_settings, app.codex_reload_lock,
                                            app.runtime_manager.get()};
        auto result = TRY(backend::reload_codex_runtime_config_local(targets, spawn));
        return json{{"status", result.status},
                    {"stage", result.stage},
                    {"restartedSessions", result.restarted_sessions},
                    {"message", result.message ? json(*result.message) : json(nullptr)}};
      },
      MethodRunner::BlockingPool));
  TRY(methods.bind("ping", [](const MethodCall&) -> Result<json> { return ok_form(); }, MethodRunner::Inline));
  TRY(methods.bind(
      "get_codex_config_path",
      [](const MethodCall&) -> Result<json> { return json(TRY(settings::get_codex_config_path_core())); },
      MethodRunner::BlockingPool));
  TRY(methods.bind(
      "get_codex_unified_exec_external_status",
      [](const MethodCall&) -> Result<json> {
        return types::to_parsed_value(TRY(settings::get_codex_unified_exec_external_status_core()));
      },
      MethodRunner::BlockingPool));
  TRY(methods.bind(
      "set_codex_unified_exec_official_override",
      [](const MethodCall& call) -> Result<json> {
        auto enabled = TRY(rpc_params::parse_bool(call.params, "enabled"));
        return types::to_parsed_value(TRY(settings::set_codex_unified_exec_official_override_core(enabled)));
      },
      MethodRunner::BlockingPool));
  TRY(methods.bind(
      "restore_codex_unified_exec_official_default",
      [](const MethodCall&) -> Result<json> {
        return types::to_parsed_value(TRY(settings::restore_codex_unified_exec_official_default_core()));
      },
      MethodRunner::BlockingPool));
  return {};
}

Status register_daemon_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state) {
  TRY(register_core_methods(methods, state));
  return {};
}

}  // namespace tolvex::daemon
