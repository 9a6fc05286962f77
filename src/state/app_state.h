#pragma once
// The one state object of the desktop application. The shell keeps it for the
// application's lifetime and hands a shared reference to every command.
//
// Every shared, mutable member sits behind its own lock, taken only for a copy
// or a replacement; there is no lock over the whole record. Where two are held
// together, `workspaces` is taken before `sessions`. The members ending in
// `_lock` carry no data and serialise one activity each.
//
// Members of subsystems that arrive later are declared with their subsystem's
// type, forward-declared here: they stay empty until that subsystem lands and
// fills them in its start-up step (see StartupHooks).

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
#include "engine/engine_types.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::backend {
class WorkspaceSession;
}
namespace tolvex::terminal {
class TerminalSession;
}
namespace tolvex::runtime_log {
struct RuntimeSessionRecord;
}
namespace tolvex::browser_agent {
struct BrowserSession;
struct BrowserEvidenceRecord;
}
namespace tolvex::remote_backend {
class RemoteBackend;
}
namespace tolvex::computer_use {
struct ComputerUseActivationVerification;
}
namespace tolvex::dictation {
struct DictationState;
}
namespace tolvex::workspaces {
struct DetachedExternalChangeRuntime;
}
namespace tolvex::runtime {
class RuntimeManager;
}
namespace tolvex::renderer_stability {
struct RendererHeartbeatStore;
}
namespace tolvex::engine {
class EngineManager;
}

namespace tolvex::state {

class AppState;

// The start-up steps of AppState::load, in their fixed order. Each one is the
// seam of the subsystem that owns it: default_startup_hooks() fills the steps
// whose subsystems exist, and a subsystem that lands sets its own there. An
// unset step is skipped.
struct StartupHooks {
  // The application data folder (the shell's path service).
  std::function<Result<std::filesystem::path>()> app_data_dir;
  // Prepares the data folder, migrating an earlier installation once.
  std::function<Status(const std::filesystem::path&)> prepare_app_data_dir;
  // The two files of the data folder.
  std::function<Result<storage::WorkspaceMap>(const std::filesystem::path&)> read_workspaces;
  std::function<Result<types::AppSettings>(const std::filesystem::path&)> read_settings;
  // Proxy settings into the process environment (Codex thread services).
  std::function<Status(const types::AppSettings&)> apply_proxy_settings;
  // The runtime pool for the data folder, and its orphan sweep, which
  // runs to its end and does nothing when the flag is false.
  std::function<std::shared_ptr<runtime::RuntimeManager>(const std::filesystem::path&)> create_runtime_manager;
  std::function<void(runtime::RuntimeManager&, bool sweep_on_launch)> orphan_sweep_on_startup;
  // The engine manager.
  std::function<std::shared_ptr<engine::EngineManager>()> create_engine_manager;
  // The Claude stray-process reaper (holding the session manager
  // weakly) and the question-resume diagnostic callback into the pool.
  std::function<void(const std::shared_ptr<engine::EngineManager>&, const std::shared_ptr<runtime::RuntimeManager>&)>
      start_claude_reaper;
  // Where start-up failures that do not stop loading are printed (standard
  // error by default).
  std::function<void(std::string_view)> print_error;
};

// The steps whose subsystems exist in this build.
StartupHooks default_startup_hooks();

class AppState {
 public:
  // Builds the state in its fixed order. Never fails: a step that fails falls
  // back or reports and loading goes on.
  static std::shared_ptr<AppState> load(const StartupHooks& hooks = default_startup_hooks());

  // The data folder the state was loaded from (not one of the members; the
  // two file paths below are).
  const std::filesystem::path& data_dir() const { return data_dir_; }

  core::Synchronized<storage::WorkspaceMap> workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<backend::WorkspaceSession>>> sessions;
  core::Synchronized<std::map<std::string, std::shared_ptr<terminal::TerminalSession>>> terminal_sessions;
  // The engine the front end selected; claude at start. Its JSON form is
  // the wire name ("claude", "codex", ...).
  core::Synchronized<engine::EngineType, std::shared_mutex> active_engine{engine::EngineType::Claude};
  core::Synchronized<std::map<std::string, std::shared_ptr<runtime_log::RuntimeSessionRecord>>> runtime_log_sessions;
  core::Synchronized<std::map<std::string, std::shared_ptr<browser_agent::BrowserSession>>> browser_sessions;
  core::Synchronized<std::map<std::string, std::shared_ptr<browser_agent::BrowserEvidenceRecord>>> browser_evidence;
  // The daemon connection in remote mode; none at start.
  core::Synchronized<std::shared_ptr<remote_backend::RemoteBackend>> remote_backend;
  std::mutex remote_backend_connect_lock;
  std::filesystem::path storage_path;
  std::filesystem::path settings_path;
  core::Synchronized<types::AppSettings> app_settings;
  std::mutex codex_reload_lock;
  std::mutex computer_use_lock;  // taken without waiting (try_lock)
  core::Synchronized<std::shared_ptr<computer_use::ComputerUseActivationVerification>> computer_use_activation;
  // Filled by the dictation subsystem with its idle state (model "base").
  core::Synchronized<std::shared_ptr<dictation::DictationState>> dictation;
  // Cancel handles of running Codex logins, by workspace id.
  core::Synchronized<std::map<std::string, core::CancellationToken>> codex_login_cancels;
  core::Synchronized<std::shared_ptr<workspaces::DetachedExternalChangeRuntime>> detached_external_changes;
  std::shared_ptr<runtime::RuntimeManager> runtime_manager;
  core::Synchronized<std::shared_ptr<renderer_stability::RendererHeartbeatStore>> renderer_heartbeats;
  std::shared_ptr<engine::EngineManager> engine_manager;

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
