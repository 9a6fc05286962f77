#pragma once
// The daemon's shared state: the program's AppState plus what only the daemon
// has (the web service's controller, the remote terminals' lifecycle gate, its
// event sink). Built once before the server accepts connections.

#include <cstdint>
#include <filesystem>
#include <functional>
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

namespace boost::asio {
class io_context;
}

namespace tolvex::daemon {

struct DaemonConfig;
class DaemonEventSink;
class ClaudePtyManager;
class LocalStreamEnd;
using LocalLinkOpener = std::function<std::shared_ptr<LocalStreamEnd>()>;
namespace web {
struct RunningWebServer;
}

// The web service's controller (web/runtime.h starts, stops and reports it);
// loading leaves it stopped.
struct WebServiceRuntime {
  std::shared_ptr<web::RunningWebServer> running;  // null while stopped
  std::string rpc_endpoint;  // the daemon's own listen address
  std::string token;         // the daemon's access token
  std::string listen_ip = "127.0.0.1";  // where the web service listens
  bool any_port = false;                // port 0 asked: the system picks one
  std::optional<std::string> last_error;
  std::uint16_t configured_port = 3080;  // reported while stopped
  // The daemon's socket thread, which serves every web socket too; null
  // until the program hands it over.
  boost::asio::io_context* io = nullptr;
  // The bridges' way into the daemon's server without a socket; none: they
  // connect to rpc_endpoint. /api/rpc's pool opens links for calls only.
  LocalLinkOpener open_link;
  LocalLinkOpener open_call_link;
};

inline constexpr std::uint16_t kDefaultWebServicePort = 3080;

// The daemon's own members beside the program's state, which the start-up
// steps loaded from the data folder (workspaces, sessions, settings, the
// runtime pool with its own ledger, the engine manager holding the active
// engine). Kept for the life of the process.
class DaemonState {
 public:
  DaemonState(std::shared_ptr<state::AppState> app, const DaemonConfig& config,
              std::shared_ptr<DaemonEventSink> event_sink);

  state::AppState& app() const { return *app_; }
  const std::shared_ptr<state::AppState>& app_ptr() const { return app_; }
  const std::filesystem::path& data_dir() const;

  // Terminal opens hold it shared, workspace and worktree removals exclusively.
  std::shared_mutex claude_pty_lifecycle;
  core::Synchronized<WebServiceRuntime> web_service;
  std::shared_ptr<DaemonEventSink> event_sink;
  // The remote Claude terminals; none in tests that build the state alone.
  std::shared_ptr<ClaudePtyManager> claude_pty;

  std::shared_lock<std::shared_mutex> begin_claude_pty_open_lifecycle() {
    return std::shared_lock(claude_pty_lifecycle);
  }
  std::unique_lock<std::shared_mutex> begin_claude_pty_removal_lifecycle() {
    return std::unique_lock(claude_pty_lifecycle);
  }

 private:
  std::shared_ptr<state::AppState> app_;
};

}  // namespace tolvex::daemon
