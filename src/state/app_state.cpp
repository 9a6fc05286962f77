#include "state/app_state.h"

#include <cstdio>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "dictation/dictation.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/manager.h"
#include "renderer_stability/store.h"
#include "vantiro_chat/stream.h"
#include "runtime_log/run_console.h"
#include "shared_sessions/conversation_sync.h"
#include "terminal/terminals.h"

namespace tolvex::state {
namespace fs = std::filesystem;

std::shared_ptr<AppState> AppState::load(const fs::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir_ = data_dir;
  state->storage_path = data_dir / "workspaces.json";
  state->settings_path = data_dir / "settings.json";
  // A list it cannot read (a pipe, a device, a file past the bound, no
  // permission) or cannot parse is said; the program starts without it, and
  // a change of the list never writes over one it could not read.
  if (auto read = storage::read_workspaces(state->storage_path)) {
    state->workspaces.set(std::move(*read));
  } else {
    std::fprintf(stderr, "[storage] The workspace list %s could not be read: %s. The program starts without it.\n",
                 state->storage_path.c_str(), read.error().c_str());
  }
  std::optional<std::string> values_put_back;
  auto read = storage::read_settings(state->settings_path, &values_put_back);
  // A file it may not read, or cannot use: it runs on the defaults and says
  // so. Every save refuses to write over a file it may not read; one that is
  // not settings is kept aside by the next save. A file with values it put
  // back is said the same way, until a save went through.
  std::optional<std::string> problem = read ? values_put_back : std::optional<std::string>(read.error());
  if (problem) {
    std::fprintf(stderr, "[storage] %s\n", problem->c_str());
    state->settings_load_problem.set(std::move(problem));
  }
  state->app_settings.set(read ? std::move(*read) : storage::default_settings());
  state->terminals = std::make_shared<terminal::TerminalRegistry>();
  state->conversation_sync = std::make_shared<shared_sessions::ConversationSync>();
  state->dictation = std::make_shared<dictation::Dictation>();
  state->runtime_log_sessions = std::make_shared<runtime_log::RunConsoles>();
  state->renderer_heartbeats = std::make_shared<renderer_stability::HeartbeatStoreHandle>();
  state->vantiro_chat = std::make_shared<vantiro_chat::VantiroChatState>();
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
  roots.push_back(engine::gemini_history::resolve_gemini_base_dir(std::nullopt));
  agent_home("OPENCODE_HOME", home / ".local/share/opencode");
  return roots;
}

}  // namespace tolvex::state
