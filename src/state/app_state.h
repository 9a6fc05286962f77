#pragma once
// The one state object of both programs. The program object keeps it for its
// lifetime and hands it, or a narrow view of it, to every module; the daemon's
// own members sit beside it in its DaemonState.
//
// Every shared, mutable member sits behind its own lock, taken only for a copy
// or a replacement; there is no lock over the whole record. Where two are held
// together, `workspaces` is taken before `sessions`. The members ending in
// `_lock` carry no data and serialise one activity each.
//
// Members of subsystems that are not built yet are not here: each subsystem
// adds its own when it lands. The state only reads the data folder; what hangs
// off it (runtime pool, engine manager) the program's start-up steps set
// (program/steps.cpp).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::backend::app_server {
class WorkspaceSession;
}
namespace tolvex::remote_backend {
class RemoteBackend;
}
namespace tolvex::runtime {
class RuntimeManager;
}
namespace tolvex::engine {
class EngineManager;
}
namespace tolvex::dictation {
class Dictation;
}
namespace tolvex::terminal {
class TerminalRegistry;
}
namespace tolvex::runtime_log {
class RunConsoles;
}
namespace tolvex::renderer_stability {
class RendererHeartbeatStore;
}
namespace tolvex::shared_sessions {
class ConversationSync;
}  // namespace tolvex::shared_sessions
namespace tolvex::vantiro_chat {
class VantiroChatState;
}

namespace tolvex::state {

class AppState {
 public:
  // Reads workspaces.json and settings.json of the data folder. Never fails:
  // an unreadable or malformed file falls back to its defaults without a
  // message, and neither file is written.
  static std::shared_ptr<AppState> load(const std::filesystem::path& data_dir);

  // The data folder the state was loaded from (not one of the members; the
  // two file paths below are).
  const std::filesystem::path& data_dir() const { return data_dir_; }

  core::Synchronized<storage::WorkspaceMap> workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<backend::app_server::WorkspaceSession>>> sessions;
  // The daemon connection in remote mode; none at start.
  core::Synchronized<std::shared_ptr<remote_backend::RemoteBackend>> remote_backend;
  std::mutex remote_backend_connect_lock;
  std::filesystem::path storage_path;
  std::filesystem::path settings_path;
  core::Synchronized<types::AppSettings> app_settings;
  // Why settings.json could not be used at start (the program then runs on
  // the defaults); none when it could, and none again once a save went
  // through.
  core::Synchronized<std::optional<std::string>> settings_load_problem;
  // Held by every writer of the settings file (the settings commands, the
  // mail settings) across its read, change and save, so no save is lost.
  std::mutex settings_writer;
  // Serialises reloads of the Codex runtime configuration.
  std::mutex codex_reload_lock;
  // Cancel handles of running Codex logins, by workspace id.
  core::Synchronized<std::map<std::string, core::CancellationToken>> codex_login_cancels;
  // Set by the start-up steps; the program's one pool, with a ledger of its own.
  std::shared_ptr<runtime::RuntimeManager> runtime_manager;
  // Set by the start-up steps; holds the active engine (Claude on the
  // desktop; on the daemon the settings' "defaultEngine", else Codex).
  std::shared_ptr<engine::EngineManager> engine_manager;
  // Every workspace's terminals, their locks and the lifecycle gate that
  // workspace removals and the exit clean-up take; made by load().
  std::shared_ptr<terminal::TerminalRegistry> terminals;
  // The dictation model status, session and download; made by load().
  std::shared_ptr<dictation::Dictation> dictation;
  // The run console's record of each workspace (in memory only); made by load().
  std::shared_ptr<runtime_log::RunConsoles> runtime_log_sessions;
  // The latest heartbeat of each renderer scope and the watchdog's reports
  // (in memory only); made empty by load().
  std::shared_ptr<core::Synchronized<renderer_stability::RendererHeartbeatStore>> renderer_heartbeats;
  // Conversation sync's configuration and wake-up, shared by its loop and its
  // commands; made by load().
  std::shared_ptr<shared_sessions::ConversationSync> conversation_sync;
  // The chat's cancel set and its streams' threads; made by load().
  std::shared_ptr<vantiro_chat::VantiroChatState> vantiro_chat;

  // Copies the agent program settings (claudeBin, codexBin, codexArgs) into
  // the engine configurations; a changed Claude program ends the live Claude
  // sessions. At start-up and after every saved settings change.
  void sync_engine_configs_from_settings();

 private:
  std::filesystem::path data_dir_;
};

// The same from a settings copy, for callers that hold only the manager.
void sync_engine_configs(const types::AppSettings& settings, engine::EngineManager& manager);

// Folders whose files the "asset:" protocol may serve: the workspace folders,
// the application's home and data folders and the agents' homes.
std::vector<std::filesystem::path> asset_roots(const AppState& state);

}  // namespace tolvex::state
