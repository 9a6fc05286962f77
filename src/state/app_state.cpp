#include "state/app_state.h"

#include <cstdio>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/log.h"
#include "engine/claude/hooks.h"
#include "core/executor.h"
#include "engine/claude/manager.h"
#include "engine/manager.h"
#include "runtime/runtime_manager.h"

namespace tolvex::state {
namespace fs = std::filesystem;

StartupHooks default_startup_hooks() {
  StartupHooks hooks;
  hooks.app_data_dir = [] { return app_paths::app_data_dir(); };
  hooks.prepare_app_data_dir = [](const fs::path& dir) { return app_paths::prepare_app_data_dir(dir); };
  hooks.read_workspaces = [](const fs::path& path) { return storage::read_workspaces(path); };
  hooks.read_settings = [](const fs::path& path) { return storage::read_settings(path); };
  // The engines' sessions join the manager through its hooks as the engines
  // land; the runtime pool here.
  hooks.create_engine_manager = [] {
    engine::EngineSessionHooks sessions;
    sessions.create_claude_manager = engine::claude::create_claude_manager;
    sessions.set_claude_config = engine::claude::set_claude_config;
    sessions.get_claude_session = engine::claude::get_claude_session;
    sessions.remove_claude_session = engine::claude::remove_claude_session;
    sessions.list_claude_sessions = engine::claude::list_claude_sessions;
    return std::make_shared<engine::EngineManager>(std::move(sessions));
  };
  hooks.create_runtime_manager = [](const fs::path& dir) { return std::make_shared<runtime::RuntimeManager>(dir); };
  hooks.orphan_sweep_on_startup = [](runtime::RuntimeManager& pool, bool sweep) { pool.orphan_sweep_on_startup(sweep); };
  hooks.start_claude_reaper = [](const std::shared_ptr<engine::EngineManager>& engines,
                                 const std::shared_ptr<runtime::RuntimeManager>& pool) {
    if (!engines || !engines->claude_manager) return;
    engine::claude::start_claude_reaper(engines->claude_manager);
    if (!pool) return;
    // The question-resume outcomes feed the pool's counters, off the caller's thread.
    std::weak_ptr<runtime::RuntimeManager> weak = pool;
    engines->claude_manager->set_ask_user_question_resume_diagnostic_sink(
        [weak](const engine::claude::ClaudeAskUserQuestionResumeDiagnostic& d) {
          core::command_pool().post([weak, d] {
            if (auto p = weak.lock())
              p->record_claude_ask_user_question_resume_result(d.workspace_id, d.thread_id, d.turn_id, d.request_id,
                                                               d.success, d.error);
          });
        });
  };
  hooks.print_error = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  return hooks;
}

namespace {

fs::path resolve_data_dir(const StartupHooks& hooks) {
  if (hooks.app_data_dir) {
    if (auto dir = hooks.app_data_dir()) return *dir;
  }
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) return cwd;
  return ".";
}

void print(const StartupHooks& hooks, std::string_view prefix, std::string_view error) {
  std::string line = std::string(prefix) + std::string(error) + "\n";
  if (hooks.print_error)
    hooks.print_error(line);
  else
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::shared_ptr<AppState> AppState::load(const StartupHooks& hooks) {
  fs::path data_dir = resolve_data_dir(hooks);

  if (hooks.prepare_app_data_dir) {
    if (auto prepared = hooks.prepare_app_data_dir(data_dir); !prepared)
      print(hooks, "[storage] failed to prepare app data dir migration: ", prepared.error());
  }

  fs::path storage_path = data_dir / "workspaces.json";
  fs::path settings_path = data_dir / "settings.json";

  // Unreadable or malformed files fall back to defaults without a message.
  storage::WorkspaceMap workspaces;
  if (hooks.read_workspaces) {
    if (auto read = hooks.read_workspaces(storage_path)) workspaces = std::move(*read);
  }
  types::AppSettings settings;
  if (hooks.read_settings) {
    if (auto read = hooks.read_settings(settings_path)) settings = std::move(*read);
  }

  if (hooks.apply_proxy_settings) {
    if (auto applied = hooks.apply_proxy_settings(settings); !applied)
      print(hooks, "[proxy] failed to apply persisted proxy settings: ", applied.error());
  }

  std::shared_ptr<runtime::RuntimeManager> runtime_manager;
  if (hooks.create_runtime_manager) runtime_manager = hooks.create_runtime_manager(data_dir);
  if (runtime_manager && hooks.orphan_sweep_on_startup)
    hooks.orphan_sweep_on_startup(*runtime_manager, settings.runtime_orphan_sweep_on_launch);

  std::shared_ptr<engine::EngineManager> engine_manager;
  if (hooks.create_engine_manager) engine_manager = hooks.create_engine_manager();
  if (engine_manager && hooks.start_claude_reaper) hooks.start_claude_reaper(engine_manager, runtime_manager);

  auto state = std::make_shared<AppState>();
  state->data_dir_ = data_dir;
  state->workspaces.set(std::move(workspaces));
  state->storage_path = std::move(storage_path);
  state->settings_path = std::move(settings_path);
  state->app_settings.set(std::move(settings));
  state->runtime_manager = std::move(runtime_manager);
  state->engine_manager = std::move(engine_manager);
  return state;
}

void AppState::sync_engine_configs_from_settings() {
  if (!engine_manager) return;
  // A copy: the settings lock is never held across the manager's calls.
  sync_engine_configs(app_settings.get(), *engine_manager);
}

void sync_engine_configs(const types::AppSettings& settings, engine::EngineManager& manager) {
  using engine::EngineType;
  std::optional<std::string> old_claude_bin;
  if (auto config = manager.get_engine_config(EngineType::Claude)) old_claude_bin = config->bin_path;
  manager.set_engine_config(EngineType::Claude, engine::EngineConfig{.bin_path = settings.claude_bin});
  if (old_claude_bin != settings.claude_bin) {
    // Live sessions keep the program they started with; the next message to
    // such a workspace starts a new session with the new one.
    for (const auto& workspace_id : manager.claude_session_workspace_ids()) manager.remove_claude_session(workspace_id);
  }
  manager.set_engine_config(EngineType::Codex,
                            engine::EngineConfig{.bin_path = settings.codex_bin, .custom_args = settings.codex_args});
}

std::vector<fs::path> asset_roots(const AppState& state) {
  std::vector<fs::path> roots;
  state.workspaces.with([&](const storage::WorkspaceMap& map) {
    for (const auto& [id, entry] : map) roots.emplace_back(entry.path);
  });
  roots.push_back(state.data_dir());
  if (auto home = app_paths::app_home_dir()) roots.push_back(*home);
  fs::path home = env::home_dir();
  auto agent_home = [&](std::string_view variable, const fs::path& fallback) {
    auto value = env::get(variable);
    roots.push_back(value && !value->empty() ? fs::path(*value) : fallback);
  };
  agent_home("CLAUDE_HOME", home / ".claude");
  agent_home("CODEX_HOME", home / ".codex");
  agent_home("GEMINI_CLI_HOME", home / ".gemini");
  agent_home("OPENCODE_HOME", home / ".local/share/opencode");
  return roots;
}

}  // namespace tolvex::state
