#include "program/commands.h"

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "assistant_resources/commands.h"
#include "backend/app_server/session.h"
#include "backend/commands.h"
#include "claude_home/commands.h"
#include "client_storage/client_storage.h"
#include "client_storage/commands.h"
#include "codex/home.h"
#include "codex_threads/commands.h"
#include "codex_threads/session_runtime.h"
#include "computer_use/commands.h"
#include "dictation/commands.h"
#include "dictation/pulse_input.h"
#include "core/log.h"
#include "core/time.h"
#include "email/commands.h"
#include "email/session_continuation/ledger.h"
#include "engine/cli_engine.h"
#include "engine/commands.h"
#include "engine/manager.h"
#include "engine/opencode/cores.h"
#include "engine/status.h"
#include "event_sink/event_sink.h"
#include "files/commands.h"
#include "git/commands.h"
#include "input_history/commands.h"
#include "local_usage/commands.h"
#include "note_cards/commands.h"
#include "org_config/commands.h"
#include "program/context.h"
#include "program/diagnostics_commands.h"
#include "program/session_commands.h"
#include "program/state_lookups.h"
#include "project_canvas/commands.h"
#include "project_memory/commands.h"
#include "remote_backend/claude_terminals.h"
#include "remote_backend/commands.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_mode.h"
#include "storage/set_aside_notice.h"
#include "remote_backend/web_service.h"
#include "runtime/codex_reload.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "runtime_log/commands.h"
#include "session_management/metadata_store.h"
#include "session_management/provider_bindings.h"
#include "settings/commands.h"
#include "shared_sessions/commands.h"
#include "state/app_state.h"
#include "terminal/commands.h"
#include "terminal/terminals.h"
#include "vantiro_chat/commands.h"
#include "vantiro_chat/stream.h"
#include "vantiro_folder/commands.h"
#include "vendors/commands.h"
#include "types/workspace.h"
#include "workspace_files/commands.h"
#include "project_map/commands.h"
#include "project_map_relations/commands.h"
#include "workspaces/commands.h"

namespace tolvex::program {

namespace {

// The daemon client's view of the state.
remote_backend::RemoteState remote_state(state::AppState& state) {
  return remote_backend::RemoteState{.app_settings = state.app_settings,
                                     .connect_lock = state.remote_backend_connect_lock,
                                     .backend = state.remote_backend,
                                     .data_dir = state.data_dir()};
}

// The same for the daemon control commands, holding the state while they hold
// it; null while no state is loaded.
std::shared_ptr<const remote_backend::RemoteState> remote_view(const std::shared_ptr<state::AppState>& state) {
  if (!state) return nullptr;
  return std::shared_ptr<const remote_backend::RemoteState>(
      new remote_backend::RemoteState(remote_state(*state)),
      [state](const remote_backend::RemoteState* view) { delete view; });
}

// The daemon client's settings transition, adapted to what a settings update
// holds while it saves.
class DaemonSettingsTransition final : public settings::SettingsTransition {
 public:
  explicit DaemonSettingsTransition(state::AppState& state)
      : transition_(remote_backend::begin_remote_backend_settings_transition(remote_state(state))),
        terminals_(state.terminals) {}
  void retire_for_settings(const types::AppSettings& settings) override {
    transition_.retire_for_settings(settings);
    // Remote Claude terminals keep a connection of their own to the daemon.
    if (terminals_ && terminals_->remote.retire_for_settings) terminals_->remote.retire_for_settings(settings);
  }

 private:
  remote_backend::RemoteBackendSettingsTransition transition_;
  std::shared_ptr<terminal::TerminalRegistry> terminals_;
};

// How the program starts a Codex session after a settings change or a reload,
// and for the workspace methods (with the program's client version): the
// daemon's sessions write to its sink; the desktop's to its emitter through
// the batching sink on the program's scheduler, reporting to the pool.
runtime::ReloadSpawner session_spawner(const ProgramContext& program,
                                       std::optional<std::string> client_version = std::nullopt) {
  if (program.kind == ProgramKind::Daemon) {
    auto sink = program.sink;
    return runtime::default_reload_spawner([sink] { return sink; }, std::move(client_version));
  }
  return runtime::program_session_spawner(program.emitter, program.state ? program.state->runtime_manager : nullptr,
                                          program.scheduler);
}

// Tells every page (the window's, each daemon client's) that the shared
// settings changed, so one holding an older copy reads them again.
std::function<void()> settings_changed_announcer(const ProgramContext& program) {
  if (!program.emitter) return {};
  return [emitter = program.emitter] {
    if (auto emitted = emitter->emit(types::kAppSettingsChangedEvent, "null"); !emitted)
      log::warn("[settings] could not tell the pages of the change: {}", emitted.error());
  };
}

// The settings update's calls into the daemon client and the engines, and the
// Codex session restarts.
settings::SettingsHooks settings_hooks(const ProgramContext& program) {
  settings::SettingsHooks hooks;
  if (!program.state) return hooks;
  hooks.begin_transition = [state = program.state]() -> std::unique_ptr<settings::SettingsTransition> {
    return std::make_unique<DaemonSettingsTransition>(*state);
  };
  hooks.sync_engine_configs = [state = program.state] { state->sync_engine_configs_from_settings(); };
  hooks.changed = settings_changed_announcer(program);
  std::weak_ptr<state::AppState> weak = program.state;
  if (program.kind == ProgramKind::Daemon) {
    // The daemon's active engine follows the saved default engine, when it
    // names one.
    hooks.after_save = [weak, saved_hook = program.settings_saved](const types::AppSettings& saved) {
      if (saved_hook) saved_hook(saved);
      auto s = weak.lock();
      auto engine = engine::parse_engine_type_string(saved.default_engine);
      if (s && s->engine_manager && engine) s->engine_manager->set_active_engine(*engine);
    };
  }
  hooks.restart_sessions.start_session = [spawn = session_spawner(program, program.codex_restart_client_version)](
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
  hooks.restart_sessions.stop_session = [weak](const std::string& key) -> Status {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return runtime::session_lifecycle::stop_workspace_session_with_source(
        s->sessions, key, backend::app_server::RuntimeShutdownSource::settings_restart, s->runtime_manager.get());
  };
  return hooks;
}

// The settings commands' view of the state, holding it while they hold the
// view; null while no state is loaded.
std::shared_ptr<settings::SettingsState> settings_view(const std::shared_ptr<state::AppState>& state,
                                                       storage::SetAsideNotice set_aside) {
  if (!state) return nullptr;
  return std::shared_ptr<settings::SettingsState>(
      new settings::SettingsState{.app_settings = state->app_settings,
                                  .settings_path = state->settings_path,
                                  .connect_lock = state->remote_backend_connect_lock,
                                  .writer = state->settings_writer,
                                  .workspaces = state->workspaces,
                                  .sessions = state->sessions,
                                  .file_set_aside = std::move(set_aside),
                                  .load_problem = state->settings_load_problem},
      [state](settings::SettingsState* view) { delete view; });
}

// The mail commands' view: the settings cell (sharing the state's
// ownership), its file and the data folder. Mail runs here in remote mode too.
// A mail save is a settings save like any other: it ends the start's notice
// of a bad file and is told to every page.
email::EmailDeps email_deps(const ProgramContext& program, storage::SetAsideNotice set_aside) {
  const auto& state = program.state;
  if (!state) return {};
  auto saved = [weak = std::weak_ptr<state::AppState>(state), announce = settings_changed_announcer(program)] {
    if (auto s = weak.lock()) s->settings_load_problem.set(std::nullopt);
    if (announce) announce();
  };
  return email::EmailDeps{
      .settings = std::shared_ptr<core::Synchronized<types::AppSettings>>(state, &state->app_settings),
      .settings_path = state->settings_path,
      .data_folder = email::session_continuation::data_folder_of(state->settings_path),
      .settings_writer_lock = &state->settings_writer,
      .settings_set_aside = std::move(set_aside),
      .settings_saved = std::move(saved)};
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
  return [state = program.state, spawn = session_spawner(program, program.codex_restart_client_version)] {
    runtime::CodexReloadTargets targets{state->workspaces, state->sessions, state->app_settings,
                                        state->codex_reload_lock, state->runtime_manager.get()};
    return runtime::reload_codex_runtime_config_local(targets, spawn);
  };
}

// The program's one Codex session service over its maps, settings and pool;
// null while no state is loaded.
std::shared_ptr<codex_threads::CodexSessionService> codex_session_service(const ProgramContext& program) {
  const auto& state = program.state;
  if (!state) return nullptr;
  auto sinks = program.kind == ProgramKind::Daemon
                   ? std::function<std::shared_ptr<event_sink::EventSink>()>([sink = program.sink] { return sink; })
                   : runtime::program_event_sinks(program.emitter, program.scheduler);
  return std::make_shared<codex_threads::CodexSessionService>(codex_threads::CodexSessionServiceDeps{
      .workspaces = std::shared_ptr<const codex_threads::WorkspaceTable>(state, &state->workspaces),
      .sessions = std::shared_ptr<codex_threads::SessionMap>(state, &state->sessions),
      .settings = std::shared_ptr<core::Synchronized<types::AppSettings>>(state, &state->app_settings),
      .pool = state->runtime_manager,
      .spawn = codex_threads::codex_spawner(std::move(sinks), program.codex_restart_client_version),
      .thread_provider = [storage = state->storage_path](std::string_view workspace_id, std::string_view thread_id) {
        return session_management::resolve_thread_provider_profile_id(storage, workspace_id, thread_id);
      },
      .record_provider_binding = [weak = std::weak_ptr<state::AppState>(state)](
                                     std::string_view workspace_id, std::string_view thread_id,
                                     std::string_view profile_id) -> Status {
        auto s = weak.lock();
        if (!s) return Err("the application is shutting down");
        return session_management::record_codex_provider_binding(s->storage_path, s->workspaces, workspace_id,
                                                                 thread_id, profile_id);
      },
  });
}

// Dictation keeps its models under the data folder the state loaded from.
dictation::DictationDeps dictation_deps(const ProgramContext& program) {
  dictation::DictationDeps deps;
  if (!program.state) return deps;
  deps.dictation = program.state->dictation;
  deps.settings = settings_reader(program.state);
  deps.emitter = program.emitter;
  deps.data_dir = [dir = program.state->data_dir()]() -> Result<std::filesystem::path> { return dir; };
  deps.input = dictation::pulse_audio_input();
  return deps;
}

// The terminals' registry and what an open reads from the program: the
// workspace's folder, the settings, the mode, and where output and exits go.
terminal::TerminalDeps terminal_deps(const ProgramContext& program) {
  terminal::TerminalDeps deps;
  if (!program.state) return deps;
  deps.registry = program.state->terminals;
  std::weak_ptr<state::AppState> weak = program.state;
  deps.environment.workspace_path = workspace_paths(weak);
  deps.environment.settings = [weak] {
    auto s = weak.lock();
    return s ? s->app_settings.get() : types::AppSettings{};
  };
  deps.environment.remote_mode = [weak] {
    auto s = weak.lock();
    return s && remote_backend::is_remote_mode(remote_state(*s));
  };
  deps.environment.emitter = program.emitter;
  if (program.sink)
    deps.environment.sink = program.sink;
  else if (program.emitter)
    deps.environment.sink = runtime::program_event_sinks(program.emitter, nullptr)();
  return deps;
}

// The client stores belong to a data folder: the window keeps its own in the
// home folder, a daemon keeps its with its data folder.
std::function<Result<std::filesystem::path>()> client_store_dir(const ProgramContext& program) {
  auto data_dir = program.data_dir;
  if (data_dir.empty() && program.state) data_dir = program.state->data_dir();
  if (program.kind != ProgramKind::Daemon || data_dir.empty()) return client_storage::window_client_dir;
  return [data_dir] { return client_storage::daemon_client_dir(data_dir); };
}

// The workspace file commands' view of the state: the workspace map, kept
// alive with the state. The project maps belong to the desktop's host, so the
// daemon's absolute reads keep to the skill folders.
workspace_files::WorkspaceFilesDeps workspace_files_deps(const ProgramContext& program,
                                                         command_registry::RemoteLink remote) {
  const auto& state = program.state;
  workspace_files::WorkspaceFilesDeps deps{
      .workspaces = nullptr, .remote = std::move(remote), .emitter = program.emitter};
  deps.project_map_reads = program.kind != ProgramKind::Daemon;
  // The spec hub stores the root the user opened for each workspace in the
  // page's "app" store, before it lists it.
  deps.stored_spec_root = [dir = client_store_dir(program)](const std::string& workspace_id) -> std::optional<std::string> {
    auto folder = dir();
    if (!folder) return std::nullopt;
    auto app = client_storage::client_store_read(*folder, "app");
    if (!app || !app->is_object()) return std::nullopt;
    auto roots = app->find("specRoots");
    if (roots == app->end() || !roots->is_object()) return std::nullopt;
    auto root = roots->find(workspace_id);
    if (root == roots->end() || !root->is_string()) return std::nullopt;
    return root->get<std::string>();
  };
  if (state) {
    deps.workspaces = std::shared_ptr<const workspaces::SharedWorkspaceMap>(state, &state->workspaces);
    deps.data_dir = state->storage_path.parent_path();
    std::weak_ptr<state::AppState> weak = state;
    deps.custom_skill_directories = [weak]() -> std::vector<std::string> {
      auto s = weak.lock();
      return s ? s->app_settings.get().custom_skill_directories : std::vector<std::string>{};
    };
    deps.remote_backend_host = [weak]() -> std::string {
      auto s = weak.lock();
      return s ? s->app_settings.get().remote_backend_host : std::string();
    };
  }
  return deps;
}

// The canvas commands' view of the state: the workspace map, kept alive with
// the state.
project_canvas::ProjectCanvasDeps project_canvas_deps(const ProgramContext& program,
                                                      command_registry::RemoteLink remote) {
  project_canvas::ProjectCanvasDeps deps{.workspaces = nullptr, .remote = std::move(remote)};
  if (const auto& state = program.state)
    deps.workspaces = std::shared_ptr<const workspaces::SharedWorkspaceMap>(state, &state->workspaces);
  return deps;
}

// A store's file (the workspace list, the settings) found malformed and kept
// aside is a notice on the page (the daemon's clients hear it too), naming
// where the bad file went.
storage::SetAsideNotice file_set_aside_notice(const ProgramContext& program) {
  if (!program.emitter) return {};
  return [emitter = program.emitter](const std::filesystem::path& file, const std::filesystem::path& kept,
                                     storage::SetAsideReason reason) {
    auto emitted = event_sink::emit_record(
        *emitter, storage::kFileSetAsideEvent,
        storage::FileSetAside{.file = file.string(), .kept_as = kept.string(), .reason = reason});
    if (!emitted) log::warn("[storage] could not tell the page of {}: {}", kept.string(), emitted.error());
  };
}

// After each change of the workspace map: the program's own follow-up (the
// desktop re-syncs its served folders), then every page is told, so one
// holding an older copy of the list reads it again.
std::function<void()> workspaces_changed_announcer(const ProgramContext& program) {
  auto own = program.workspaces_changed;
  if (!program.emitter) return own;
  return [own, emitter = program.emitter] {
    if (own) own();
    if (auto emitted = emitter->emit(types::kWorkspacesChangedEvent, "null"); !emitted)
      log::warn("[workspaces] could not tell the pages of the change: {}", emitted.error());
  };
}

// The workspace registry over the program's state, holding it while the
// commands hold the registry; null while no state is loaded.
std::shared_ptr<workspaces::Registry> workspace_registry(const ProgramContext& program) {
  const auto& state = program.state;
  if (!state) return nullptr;
  return std::shared_ptr<workspaces::Registry>(
      new workspaces::Registry{.workspaces = state->workspaces,
                               .sessions = state->sessions,
                               .settings = state->app_settings,
                               .storage_path = state->storage_path,
                               .data_dir = state->data_dir(),
                               .pool = state->runtime_manager,
                               .spawn = session_spawner(program, program.codex_client_version),
                               .changed = workspaces_changed_announcer(program),
                               .list_set_aside =
                                   [told = file_set_aside_notice(program)](const std::filesystem::path& file,
                                                                           const std::filesystem::path& kept) {
                                     if (told) told(file, kept, storage::SetAsideReason::Malformed);
                                   }},
      [state](workspaces::Registry* registry) { delete registry; });
}

workspaces::WorkspaceCommandDeps workspace_command_deps(const ProgramContext& program,
                                                        std::shared_ptr<workspaces::Registry> registry,
                                                        command_registry::RemoteLink remote) {
  workspaces::WorkspaceCommandDeps deps{.registry = std::move(registry), .remote = std::move(remote)};
  deps.open_new_window = program.open_new_window;
  deps.engine_installed = [](std::string_view name, const types::AppSettings& settings,
                             const std::optional<std::string>& codex_bin) {
    auto type = engine::engine_from_wire_name(name);
    if (!type) return false;
    std::optional<std::string> bin;
    if (*type == engine::EngineType::Claude) bin = settings.claude_bin;
    if (*type == engine::EngineType::Codex) bin = codex_bin;
    return engine::status::detect_engine_status(*type, bin).installed;
  };
  std::weak_ptr<state::AppState> weak = program.state;
  deps.cleanup_engine_sessions = [weak](const std::string& workspace_id) {
    engine::opencode::clear_mcp_toggle_state(workspace_id);
    auto s = weak.lock();
    if (!s || !s->engine_manager) return;
    for (auto type : {engine::EngineType::Claude, engine::EngineType::Gemini, engine::EngineType::OpenCode})
      s->engine_manager->remove_session(type, workspace_id);
  };
  // A removal holds the terminals' lifecycle gate: opens wait until the
  // workspace's terminals are closed.
  deps.begin_terminal_removal = [weak, other = program.begin_terminal_removal]() -> Result<std::shared_ptr<void>> {
    struct Gates {
      std::shared_ptr<void> other;
      std::optional<terminal::RemovalGuard> local;
    };
    auto gates = std::make_shared<Gates>();
    if (other) gates->other = other();
    auto s = weak.lock();
    if (s && s->terminals) gates->local.emplace(TRY(terminal::begin_terminal_removal(*s->terminals)));
    return std::shared_ptr<void>(std::move(gates));
  };
  deps.cleanup_terminal_sessions = [weak, other = program.close_workspace_terminals](
                                       const std::string& workspace_id) -> Status {
    if (other) TRY(other(workspace_id));
    auto s = weak.lock();
    if (s && s->terminals) terminal::cleanup_terminal_sessions_for_workspace(*s->terminals, workspace_id);
    return {};
  };
  return deps;
}

// The assistant resources over the registry and the data folder; the skills
// fallback asks the program's own Codex sessions, never starting one.
assistant_resources::AssistantResourcesDeps assistant_resources_deps(
    const ProgramContext& program, command_registry::RemoteLink remote,
    const std::shared_ptr<codex_threads::CodexSessionService>& codex) {
  const auto& state = program.state;
  assistant_resources::AssistantResourcesDeps deps{.remote = std::move(remote)};
  if (program.kind == ProgramKind::Daemon)
    deps.scan_failure_warning = "Daemon local skills scan failed for workspace ";
  if (!state) return deps;
  deps.workspaces = std::shared_ptr<const assistant_resources::WorkspaceRegistry>(state, &state->workspaces);
  deps.storage_path = state->storage_path;
  deps.claude_home_setting = [weak = std::weak_ptr(state)]() -> std::optional<std::string> {
    auto s = weak.lock();
    if (!s || !s->engine_manager) return std::nullopt;
    auto config = s->engine_manager->get_engine_config(engine::EngineType::Claude);
    return config ? config->home_dir : std::nullopt;
  };
  if (codex)
    deps.codex_skills_list = [codex](const std::string& workspace_id, const std::vector<std::string>& roots) {
      return codex_threads::skills_list_result(codex->sessions(), workspace_id, roots);
    };
  return deps;
}

// The computer-use commands read the settings and workspaces, and keep their
// continuity store in the data folder.
computer_use::ComputerUseDeps computer_use_deps(const ProgramContext& program) {
  computer_use::ComputerUseDeps deps{.settings = settings_reader(program.state),
                                     .workspaces = workspaces_reader(program.state),
                                     .data_dir = program.data_dir};
  if (deps.data_dir.empty() && program.state) deps.data_dir = program.state->data_dir();
  return deps;
}

}  // namespace

command_registry::RemoteLink remote_link(const ProgramContext& program) {
  command_registry::RemoteLink link;
  if (program.kind == ProgramKind::Daemon || !program.state) return link;
  std::weak_ptr<state::AppState> weak = program.state;
  link.active = [weak] {
    auto s = weak.lock();
    return s && remote_backend::is_remote_mode(remote_state(*s));
  };
  link.call = [weak, emitter = program.emitter](std::string_view method,
                                                const nlohmann::json& params) -> Result<nlohmann::json> {
    auto s = weak.lock();
    if (!s) return Err("the application is shutting down");
    return remote_backend::call_remote(remote_state(*s), emitter, method, params);
  };
  return link;
}

Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program) {
  return register_backend_commands(binder, program, remote_link(program));
}

Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program,
                                 command_registry::RemoteLink remote) {
  const auto& state = program.state;
  auto codex_sessions = codex_session_service(program);
  TRY(client_storage::register_client_storage(binder, {.dir = client_store_dir(program)}));
  TRY(input_history::register_input_history(binder));
  TRY(org_config::register_org_config(binder));
  TRY(claude_home::register_claude_home(binder));
  TRY(backend::register_backend(binder, backend::BackendCommandDeps{.settings = settings_reader(state),
                                                                    .workspaces = workspaces_reader(state),
                                                                    .remote = remote,
                                                                    .reload = codex_reload(program)}));
  TRY(vendors::register_vendors(
      binder, vendors::VendorsDeps{.settings = settings_reader(state),
                                   .remote = remote,
                                   .emitter = program.emitter,
                                   .backend = program.kind == ProgramKind::Daemon
                                                  ? vendors::installer::CliInstallBackend::Remote
                                                  : vendors::installer::CliInstallBackend::Local}));
  // Shares the state's ownership, so the commands keep the registry alive.
  TRY(local_usage::register_local_usage(
      binder, local_usage::LocalUsageDeps{.workspaces = state ? std::shared_ptr<const local_usage::WorkspaceRegistry>(
                                                                    state, &state->workspaces)
                                                              : nullptr}));
  TRY(remote_backend::register_remote_backend(binder, remote_view(state)));
  TRY(remote_backend::register_web_service(
      binder, program.web_service ? *program.web_service
                                  : remote_backend::desktop_web_service_control(remote_view(state), program.emitter)));
  TRY(settings::register_settings(
      binder, settings::SettingsDeps{.state = settings_view(state, file_set_aside_notice(program)),
                                     .hooks = settings_hooks(program)}));
  TRY(email::register_email(binder, email_deps(program, file_set_aside_notice(program))));
  TRY(files::register_files(binder,
                            files::AgentFileRoots{.workspace_path = workspace_paths(state),
                                                  .codex_home = [] { return codex::home::resolve_default_codex_home(); }},
                            remote));
  engine::MessageSend engine_send;
  TRY(register_session_commands(binder, program, remote, codex_sessions, &engine_send));
  // One registry, so rehoming and the workspace commands share its commit lock.
  auto registry = workspace_registry(program);
  TRY(workspaces::register_workspaces(binder, workspace_command_deps(program, registry, remote)));
  TRY(workspace_files::register_workspace_files(binder, workspace_files_deps(program, remote)));
  TRY(note_cards::register_note_cards(binder));
  TRY(project_map::register_project_map(
      binder, project_map::ProjectMapDeps{
                  .workspaces = state ? std::shared_ptr<const workspaces::SharedWorkspaceMap>(state, &state->workspaces)
                                      : nullptr}));
  TRY(project_map_relations::register_project_map_relations(
      binder, project_map_relations::ProjectMapRelationsDeps{
                  .workspaces = state ? std::shared_ptr<const workspaces::SharedWorkspaceMap>(state, &state->workspaces)
                                      : nullptr}));
  TRY(project_canvas::register_project_canvas(binder, project_canvas_deps(program, remote)));
  auto terminals = terminal_deps(program);
  if (terminals.registry)
    terminals.registry->remote = remote_backend::remote_claude_terminals(
        [weak = std::weak_ptr(state)] { auto s = weak.lock(); return s ? remote_view(s) : nullptr; },
        terminals.environment.sink, terminals.environment.emitter,
        {.terminal_lock = [weak = std::weak_ptr(terminals.registry)](const std::string& key) {
          auto registry = weak.lock();
          return registry ? registry->open_lock(key) : std::make_shared<std::mutex>();
        }});
  TRY(runtime_log::register_runtime_log(
      binder, runtime_log::RunConsoleDeps{
                  .consoles = program.state ? program.state->runtime_log_sessions : nullptr,
                  .terminals = terminals.registry,
                  .terminal_env = terminals.environment,
                  .emitter = program.emitter,
                  .scripts_dir = program.state ? program.state->data_dir() / "run-scripts" : std::filesystem::path()}));
  TRY(terminal::register_terminal(binder, std::move(terminals)));
  TRY(git::register_git_commands(
      binder, git::GitCommandDeps{.workspaces = state ? std::shared_ptr<const git::WorkspaceMap>(state, &state->workspaces)
                                                      : nullptr,
                                  .remote = remote}));
  TRY(register_diagnostics_commands(binder, program));
  TRY(computer_use::register_computer_use(binder, computer_use_deps(program)));
  TRY(assistant_resources::register_assistant_resources(binder,
                                                        assistant_resources_deps(program, remote, codex_sessions)));
  // Local in remote mode too: the store lives in this home folder, keyed by
  // the workspace id the page sends.
  TRY(project_memory::register_project_memory(
      binder, project_memory::ProjectMemoryDeps{.home = app_paths::app_home_dir, .now = [] { return now_ms(); }}));
  TRY(shared_sessions::register_shared_sessions(
      binder, shared_sessions::SharedSessionDeps{
                  .workspaces = state ? std::shared_ptr<const shared_sessions::WorkspaceTable>(state, &state->workspaces)
                                      : nullptr,
                  .claude_send = std::move(engine_send),
                  .codex = codex_sessions,
                  .sync = state ? state->conversation_sync : nullptr,
                  .registry = registry}));
  // One chat state for both: a mounted folder is where the page may open and save text files.
  auto chat = state && state->vantiro_chat ? state->vantiro_chat : std::make_shared<vantiro_chat::VantiroChatState>();
  TRY(vantiro_chat::register_vantiro_chat(binder,
                                          vantiro_chat::VantiroChatDeps{.state = chat, .emitter = program.emitter}));
  TRY(vantiro_folder::register_vantiro_folder(
      binder, [chat](const std::filesystem::path& folder) { chat->grants().grant_folder(folder); }));
  // Desktop only: the daemon's table lists none of these.
  TRY(dictation::register_dictation(binder, dictation_deps(program)));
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
