#include "runtime/codex_reload.h"

#include "backend/app_server/launch.h"
#include "backend/app_server/session.h"
#include "codex/args.h"
#include "codex/home.h"
#include "event_sink/batched_sink.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"

namespace tolvex::runtime {

namespace app_server = backend::app_server;

ReloadSpawner default_reload_spawner(std::function<std::shared_ptr<event_sink::EventSink>()> make_sink,
                                     std::optional<std::string> client_version) {
  return [make_sink = std::move(make_sink), client_version = std::move(client_version)](const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
                                            const types::AppSettings& settings)
             -> Result<std::shared_ptr<WorkspaceSession>> {
    auto args = codex::args::resolve_workspace_codex_args(entry, parent, &settings);
    auto home = codex::home::resolve_workspace_codex_home(entry, parent);
    return app_server::spawn_workspace_session_with_auto_compaction_threshold(
        entry, settings.codex_bin, args, home ? std::optional<std::string>(home->string()) : std::nullopt,
        make_sink(), static_cast<double>(settings.codex_auto_compaction_threshold_percent),
        settings.codex_auto_compaction_enabled, client_version);
  };
}

std::function<std::shared_ptr<event_sink::EventSink>()> program_event_sinks(
    std::shared_ptr<event_sink::FrontendEmitter> emitter, core::Scheduler* scheduler) {
  return [emitter = std::move(emitter), scheduler]() -> std::shared_ptr<event_sink::EventSink> {
    if (!scheduler)
      return std::make_shared<event_sink::AppServerEventSink>(event_sink::WebviewEventSink(emitter));
    return std::make_shared<event_sink::AppServerEventSink>(event_sink::build_event_sink(emitter, *scheduler));
  };
}

ReloadSpawner program_session_spawner(std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                      std::shared_ptr<RuntimeManager> pool, core::Scheduler* scheduler) {
  auto spawn = default_reload_spawner(program_event_sinks(std::move(emitter), scheduler));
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
  namespace lifecycle = session_lifecycle;
  std::lock_guard reload(targets.reload_lock);
  std::vector<types::WorkspaceEntry> connected;
  storage::WorkspaceMap workspaces = targets.workspaces.with([&](const storage::WorkspaceMap& map) {
    targets.sessions.with([&](const auto& sessions) {
      for (const auto& [id, entry] : map)
        if (sessions.contains(id)) connected.push_back(entry);
    });
    return map;
  });
  // A managed provider's child is stopped rather than restarted here: its next
  // use starts it with the new settings and its own home.
  auto managed = lifecycle::managed_profile_session_keys(
      targets.sessions, [&](const std::string& id) { return workspaces.contains(id); });
  auto stop_managed = [&] {
    for (const auto& key : managed)
      (void)lifecycle::stop_workspace_session_with_source(targets.sessions, key,
                                                          app_server::RuntimeShutdownSource::settings_restart,
                                                          targets.pool);
  };
  if (connected.empty()) {
    stop_managed();
    return CodexRuntimeReloadResult{"applied", "noop", 0, "No connected Codex sessions to reload."};
  }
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
  stop_managed();
  return CodexRuntimeReloadResult{"applied", "swapped", swapped, std::nullopt};
}

}  // namespace tolvex::runtime
