#pragma once
// The daemon's shared state: its counterpart of the desktop's AppState.
// Loaded once before the server accepts connections and kept for the life of
// the process. Each lockable member has its own lock; where two are held
// together, `workspaces` is taken before `sessions`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/sync.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"

namespace tolvex::daemon {

struct DaemonConfig;
class DaemonEventSink;

// The web service's controller as loading leaves it: stopped.
struct WebServiceRuntime {
  bool running = false;
  std::string rpc_endpoint;  // the daemon's own listen address
  std::string token;         // the daemon's access token
  std::optional<std::string> last_error;
  std::uint16_t configured_port = 3080;
};

inline constexpr std::uint16_t kDefaultWebServicePort = 3080;

// The daemon's reading of an engine name: trimmed, ASCII case ignored;
// "claude", "codex", "gemini" or "opencode" (lower case), else nothing.
std::optional<std::string> parse_engine_type_string(const std::optional<std::string>& text);

// The start-up steps of the desktop's state, with the data folder from the
// command line and no migration of earlier folders.
state::StartupHooks daemon_startup_hooks(const std::filesystem::path& data_dir);

class DaemonState {
 public:
  // Runs the same steps as AppState::load over `hooks`. Never fails: an
  // unreadable file falls back to defaults.
  static std::shared_ptr<DaemonState> load(const DaemonConfig& config, std::shared_ptr<DaemonEventSink> event_sink,
                                           const state::StartupHooks& hooks);
  static std::shared_ptr<DaemonState> load(const DaemonConfig& config, std::shared_ptr<DaemonEventSink> event_sink);

  std::filesystem::path data_dir;
  core::Synchronized<storage::WorkspaceMap> workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<backend::WorkspaceSession>>> sessions;
  // Terminal opens hold it shared, workspace and worktree removals exclusively.
  std::shared_mutex claude_pty_lifecycle;
  std::filesystem::path storage_path;
  std::filesystem::path settings_path;
  core::Synchronized<types::AppSettings> app_settings;
  std::mutex codex_runtime_reload_lock;
  core::Synchronized<WebServiceRuntime> web_service;
  std::shared_ptr<DaemonEventSink> event_sink;
  core::Synchronized<std::map<std::string, core::CancellationToken>> codex_login_cancels;
  std::shared_ptr<engine::EngineManager> engine_manager;
  // The active engine's wire name; from "defaultEngine", else "codex".
  core::Synchronized<std::string> active_engine{"codex"};
  std::shared_ptr<runtime::RuntimeManager> runtime_manager;

  std::shared_lock<std::shared_mutex> begin_claude_pty_open_lifecycle() {
    return std::shared_lock(claude_pty_lifecycle);
  }
  std::unique_lock<std::shared_mutex> begin_claude_pty_removal_lifecycle() {
    return std::unique_lock(claude_pty_lifecycle);
  }
};

}  // namespace tolvex::daemon
