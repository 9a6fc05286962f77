#include "backend/commands.h"

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/app_server/launch.h"
#include "agent_cli/doctor.h"
#include "agent_cli/codex_launch_profile.h"
#include "codex/args.h"
#include "codex/home.h"
#include "command_registry/dispatcher.h"
#include "core/json_util.h"
#include "core/scheduler.h"
#include "core/unicode.h"
#include "event_sink/batched_sink.h"
#include "remote_backend/path.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "state/app_state.h"

namespace tolvex::backend {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

namespace {

// A program path as the daemon's machine names it.
json remote_path_or_null(const std::optional<std::string>& value) {
  return value ? json(remote_backend::normalize_path_for_remote(*value)) : json(nullptr);
}

// The daemon's answer as it came.
CommandAnswer forward(const CommandCall& call, std::string_view method, const json& params) {
  return AnswerValue(TRY(call.call_remote(method, params)));
}

Result<types::AppSettings> settings_snapshot(const CommandCall& call) {
  auto state = TRY(call.state());
  return state->app_settings.with([](const types::AppSettings& s) { return s; });
}

CommandAnswer codex_doctor(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  if (call.remote_mode())
    return forward(call, "codex_doctor", {{"codexBin", remote_path_or_null(bin)}, {"codexArgs", json_util::text_or_null(args)}});
  auto settings = TRY(settings_snapshot(call));
  return AnswerValue(agent_cli::run_codex_doctor_with_settings(bin, args, settings));
}

CommandAnswer claude_doctor(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("claudeBin"));
  if (call.remote_mode()) return forward(call, "claude_doctor", {{"claudeBin", remote_path_or_null(bin)}});
  auto settings = TRY(settings_snapshot(call));
  return AnswerValue(agent_cli::run_claude_doctor_with_settings(bin, settings));
}

CommandAnswer preview_launch_profile(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
  auto use_draft = TRY(call.param_or<bool>("useWorkspaceDraft", false));
  if (call.remote_mode()) {
    return forward(call, "codex_preview_launch_profile",
                   {{"codexBin", remote_path_or_null(bin)},
                    {"codexArgs", json_util::text_or_null(args)},
                    {"workspaceId", json_util::text_or_null(workspace_id)},
                    {"useWorkspaceDraft", use_draft}});
  }
  auto state = TRY(call.state());
  auto settings = state->app_settings.with([](const types::AppSettings& s) { return s; });
  std::string id = workspace_id ? std::string(unicode::trim(*workspace_id)) : std::string();
  if (id.empty())
    return AnswerValue(TRY(agent_cli::preview_global_codex_launch_profile(bin, args, settings)));
  auto workspaces = state->workspaces.with([](const storage::WorkspaceMap& map) { return map; });
  return AnswerValue(TRY(
      agent_cli::preview_workspace_codex_launch_profile(id, bin, args, use_draft, workspaces, settings)));
}

// The flush timer of the sinks the reload makes; lives as long as the program.
core::Scheduler& reload_sink_scheduler() {
  static auto* scheduler = new core::Scheduler();
  return *scheduler;
}

CommandAnswer reload_codex_runtime_config(CommandCall& call) {
  if (call.remote_mode()) {
    auto answer = TRY(call.call_remote("reload_codex_runtime_config", json::object()));
    return AnswerValue(reload_result_json(TRY(read_reload_result(answer))));
  }
  auto state = TRY(call.state());
  auto spawn = program_session_spawner(call.services().emitter, state->runtime_manager);
  CodexReloadTargets targets{state->workspaces, state->sessions, state->app_settings, state->codex_reload_lock,
                             state->runtime_manager.get()};
  return AnswerValue(reload_result_json(TRY(reload_codex_runtime_config_local(targets, spawn))));
}

}  // namespace

nlohmann::ordered_json reload_result_json(const CodexRuntimeReloadResult& result) {
  nlohmann::ordered_json out;
  out["status"] = result.status;
  out["stage"] = result.stage;
  out["restartedSessions"] = result.restarted_sessions;
  out["message"] = result.message ? nlohmann::ordered_json(*result.message) : nlohmann::ordered_json(nullptr);
  return out;
}

Result<CodexRuntimeReloadResult> read_reload_result(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected a reload result object"));
  auto text = [&](const char* key) -> Result<std::string> {
    auto it = value.find(key);
    if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return std::unexpected("invalid type for field `" + std::string(key) + "`: expected a string");
    return it->get<std::string>();
  };
  CodexRuntimeReloadResult result;
  result.status = TRY(text("status"));
  result.stage = TRY(text("stage"));
  auto count = value.find("restartedSessions");
  if (count == value.end()) return std::unexpected(std::string("missing field `restartedSessions`"));
  if (!count->is_number_unsigned() && !(count->is_number_integer() && count->get<std::int64_t>() >= 0))
    return std::unexpected(std::string("invalid type for field `restartedSessions`: expected an unsigned integer"));
  result.restarted_sessions = count->get<std::uint64_t>();
  if (auto m = value.find("message"); m != value.end() && !m->is_null()) {
    if (!m->is_string()) return std::unexpected(std::string("invalid type for field `message`: expected a string"));
    result.message = m->get<std::string>();
  }
  return result;
}

ReloadSpawner default_reload_spawner(std::function<std::shared_ptr<event_sink::EventSink>()> make_sink) {
  return [make_sink = std::move(make_sink)](const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
                                            const types::AppSettings& settings)
             -> Result<std::shared_ptr<WorkspaceSession>> {
    auto args = codex::args::resolve_workspace_codex_args(entry, parent, &settings);
    auto home = codex::home::resolve_workspace_codex_home(entry, parent);
    return app_server::spawn_workspace_session_with_auto_compaction_threshold(
        entry, settings.codex_bin, args, home ? std::optional<std::string>(home->string()) : std::nullopt,
        make_sink(), static_cast<double>(settings.codex_auto_compaction_threshold_percent),
        settings.codex_auto_compaction_enabled);
  };
}

ReloadSpawner program_session_spawner(std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                      std::shared_ptr<runtime::RuntimeManager> pool) {
  auto spawn = default_reload_spawner([emitter]() -> std::shared_ptr<event_sink::EventSink> {
    return std::make_shared<event_sink::AppServerEventSink>(
        event_sink::build_event_sink(emitter, reload_sink_scheduler()));
  });
  return [spawn = std::move(spawn), pool = std::move(pool)](
             const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
             const types::AppSettings& settings) -> Result<std::shared_ptr<WorkspaceSession>> {
    auto session = TRY(spawn(entry, parent, settings));
    if (pool) session->attach_runtime_manager(pool);
    return session;
  };
}

Result<CodexRuntimeReloadResult> reload_codex_runtime_config_local(const CodexReloadTargets& targets,
                                                                   const ReloadSpawner& spawn) {
  namespace lifecycle = runtime::session_lifecycle;
  std::lock_guard reload(targets.reload_lock);
  std::vector<types::WorkspaceEntry> connected;
  storage::WorkspaceMap workspaces = targets.workspaces.with([&](const storage::WorkspaceMap& map) {
    targets.sessions.with([&](const auto& sessions) {
      for (const auto& [id, entry] : map)
        if (sessions.contains(id)) connected.push_back(entry);
    });
    return map;
  });
  if (connected.empty())
    return CodexRuntimeReloadResult{"applied", "noop", 0, "No connected Codex sessions to reload."};
  auto settings = targets.settings.get();

  std::vector<std::pair<std::string, std::shared_ptr<WorkspaceSession>>> started;
  for (const auto& entry : connected) {
    const types::WorkspaceEntry* parent = nullptr;
    if (entry.parent_id) {
      if (auto it = workspaces.find(*entry.parent_id); it != workspaces.end()) parent = &it->second;
    }
    auto session = spawn(entry, parent, settings);
    if (!session) {
      for (auto& [id, fresh] : started)
        (void)lifecycle::terminate_workspace_session_with_shutdown_source(
            *fresh, app_server::RuntimeShutdownSource::settings_restart, targets.pool);
      return std::unexpected("spawn workspace " + entry.id + " failed: " + session.error());
    }
    started.emplace_back(entry.id, std::move(*session));
  }

  std::uint64_t swapped = 0;
  for (std::size_t i = 0; i < started.size(); ++i) {
    auto& [id, fresh] = started[i];
    auto replaced = lifecycle::replace_workspace_session_with_source(
        targets.sessions, id, fresh, "reload-runtime-config", targets.pool, app_server::RuntimeShutdownSource::settings_restart);
    if (!replaced) {
      // The children not swapped in would otherwise run on with nobody to stop them.
      for (std::size_t j = i + 1; j < started.size(); ++j)
        (void)lifecycle::terminate_workspace_session_with_shutdown_source(
            *started[j].second, app_server::RuntimeShutdownSource::settings_restart, targets.pool);
      return std::unexpected(replaced.error());
    }
    ++swapped;
  }
  return CodexRuntimeReloadResult{"applied", "swapped", swapped, std::nullopt};
}

Status register_backend_cli_commands(command_registry::CommandRegistry& registry) {
  TRY(registry.add_async("codex_doctor", codex_doctor));
  TRY(registry.add_async("claude_doctor", claude_doctor));
  TRY(registry.add_async("codex_preview_launch_profile", preview_launch_profile));
  TRY(registry.add_async("reload_codex_runtime_config", reload_codex_runtime_config));
  return {};
}

}  // namespace tolvex::backend
