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
#include "core/unicode.h"
#include "event_sink/batched_sink.h"
#include "remote_backend/path.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "types/json_io.h"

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
CommandAnswer forward(const BackendCommandDeps& deps, std::string_view method, const json& params) {
  return AnswerValue(TRY(deps.remote.call(method, params)));
}

constexpr std::string_view kNotLoaded = "the application state is not loaded";

Result<types::AppSettings> settings_snapshot(const BackendCommandDeps& deps) {
  if (!deps.settings) return Err(std::string(kNotLoaded));
  return deps.settings();
}

CommandAnswer codex_doctor(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  if (deps.remote.on())
    return forward(deps, "codex_doctor", {{"codexBin", remote_path_or_null(bin)}, {"codexArgs", json_util::text_or_null(args)}});
  auto settings = TRY(settings_snapshot(deps));
  return AnswerValue(agent_cli::run_codex_doctor_with_settings(bin, args, settings));
}

CommandAnswer claude_doctor(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("claudeBin"));
  if (deps.remote.on()) return forward(deps, "claude_doctor", {{"claudeBin", remote_path_or_null(bin)}});
  auto settings = TRY(settings_snapshot(deps));
  return AnswerValue(agent_cli::run_claude_doctor_with_settings(bin, settings));
}

CommandAnswer preview_launch_profile(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
  auto use_draft = TRY(call.param_or<bool>("useWorkspaceDraft", false));
  if (deps.remote.on()) {
    return forward(deps, "codex_preview_launch_profile",
                   {{"codexBin", remote_path_or_null(bin)},
                    {"codexArgs", json_util::text_or_null(args)},
                    {"workspaceId", json_util::text_or_null(workspace_id)},
                    {"useWorkspaceDraft", use_draft}});
  }
  auto settings = TRY(settings_snapshot(deps));
  std::string id = workspace_id ? std::string(unicode::trim(*workspace_id)) : std::string();
  if (id.empty())
    return AnswerValue(TRY(agent_cli::preview_global_codex_launch_profile(bin, args, settings)));
  if (!deps.workspaces) return Err(std::string(kNotLoaded));
  auto workspaces = TRY(deps.workspaces());
  return AnswerValue(TRY(
      agent_cli::preview_workspace_codex_launch_profile(id, bin, args, use_draft, workspaces, settings)));
}

Result<CodexRuntimeReloadResult> reload_codex_runtime_config(const BackendCommandDeps& deps) {
  if (deps.remote.on()) {
    auto answer = TRY(deps.remote.call("reload_codex_runtime_config", json::object()));
    return types::record_from_json_value<CodexRuntimeReloadResult>(answer);
  }
  if (!deps.reload) return Err(std::string(kNotLoaded));
  return deps.reload();
}

}  // namespace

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
                                      std::shared_ptr<runtime::RuntimeManager> pool, core::Scheduler* scheduler) {
  auto spawn = default_reload_spawner([emitter, scheduler]() -> std::shared_ptr<event_sink::EventSink> {
    if (!scheduler)
      return std::make_shared<event_sink::AppServerEventSink>(event_sink::WebviewEventSink(emitter));
    return std::make_shared<event_sink::AppServerEventSink>(event_sink::build_event_sink(emitter, *scheduler));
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

Status register_backend(command_registry::Binder& binder, BackendCommandDeps deps) {
  auto shared = std::make_shared<const BackendCommandDeps>(std::move(deps));
  TRY(binder.bind_command("codex_doctor", [shared](CommandCall& call) { return codex_doctor(call, *shared); }));
  TRY(binder.bind_command("claude_doctor", [shared](CommandCall& call) { return claude_doctor(call, *shared); }));
  TRY(binder.bind_command("codex_preview_launch_profile",
                          [shared](CommandCall& call) { return preview_launch_profile(call, *shared); }));
  TRY((binder.bind<command_registry::NoParams, CodexRuntimeReloadResult>(
      "reload_codex_runtime_config", [shared] { return reload_codex_runtime_config(*shared); })));
  return {};
}

}  // namespace tolvex::backend

using tolvex::backend::CodexRuntimeReloadResult;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<CodexRuntimeReloadResult>::schema() {
  static const RecordSchema schema = make_record_schema<CodexRuntimeReloadResult>(
      "CodexRuntimeReloadResult",
      {field<&CodexRuntimeReloadResult::status>("status", Presence::Required),
       field<&CodexRuntimeReloadResult::stage>("stage", Presence::Required),
       field<&CodexRuntimeReloadResult::restarted_sessions>("restartedSessions", Presence::Required),
       field<&CodexRuntimeReloadResult::message>("message")});
  return schema;
}
