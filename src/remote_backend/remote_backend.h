#pragma once
// The desktop's connection to a tolvex_daemon in remote mode.
//
//   auto answer = remote_backend::call_remote(remote_state, emitter, "list_workspaces", params);
//
// One control connection per process, opened on demand (single flight:
// callers queue on the state's connect lock and reuse what the
// first one installed), authenticated with "auth", reused while healthy and
// while the settings point at the same endpoint. Its notifications
// "app-server-event", "terminal-output", "cli-installer-event" and
// "storage-file-set-aside", "settings-file-notice" are emitted to the front end under the same
// names. Nothing retries: a broken link fails every waiting call with "remote
// backend disconnected" and the next call reconnects. Connecting, "auth" and every reply wait are bounded, so a
// silent daemon freezes neither remote mode nor the switch back to local.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "remote_backend/remote_state.h"
#include "types/settings_enums.h"

namespace tolvex::types {
struct AppSettings;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::remote_backend {

inline const core::NamedTimeout kConnectTimeout{"remote_backend.connect", std::chrono::seconds(5)};
inline const core::NamedTimeout kAuthTimeout{"remote_backend.auth", std::chrono::seconds(5)};
// Above the slowest method the daemon serves (a synchronous engine turn).
inline const core::NamedTimeout kReplyTimeout{"remote_backend.reply", std::chrono::minutes(30)};

inline constexpr std::string_view kDefaultRemoteHost = "127.0.0.1:4732";
inline constexpr std::string_view kDisconnected = "remote backend disconnected";
inline constexpr std::string_view kDisabledInLocalMode = "remote backend is disabled in local mode";
inline constexpr std::string_view kMissingToken =
    "remote backend token is not configured: set the daemon's access token in the settings";

// The identity of a daemon endpoint: host and the SHA-256 of the token.
struct RemoteBackendEndpoint {
  std::string host;
  std::optional<std::string> token_digest;  // 32 raw bytes
  bool operator==(const RemoteBackendEndpoint&) const = default;
};

// What the settings say about the daemon.
struct RemoteBackendConfig {
  RemoteBackendEndpoint endpoint;
  std::optional<std::string> token;  // as stored
  types::BackendMode backend_mode = types::BackendMode::Local;

  // The host trimmed, "127.0.0.1:4732" when blank; the digest of the token.
  static RemoteBackendConfig from_settings(const types::AppSettings& settings);
};

class RemoteBackend {
 public:
  ~RemoteBackend();  // retires the connection
  RemoteBackend(const RemoteBackend&) = delete;
  RemoteBackend& operator=(const RemoteBackend&) = delete;

  // One request and its reply. "remote backend disconnected" when the link is
  // down or goes down while waiting; the daemon's error.message as the error.
  Result<nlohmann::json> call(std::string_view method, const nlohmann::json& params);
  Result<nlohmann::json> call(std::string_view method, const nlohmann::json& params, core::Duration timeout);

  const RemoteBackendEndpoint& endpoint() const { return endpoint_; }
  bool connected() const;
  bool active() const;
  // A call saw the link broken: the next caller reconnects.
  void mark_disconnected();
  // Stops re-emitting notifications and accepting ordinary calls.
  void deactivate();
  // Held shared while a call registers and sends its request, exclusively
  // while the connection is replaced or the settings change.
  const std::shared_ptr<std::shared_mutex>& call_lock() const { return call_lock_; }
  // Stops the connection for good; waiting calls fail with "remote backend
  // disconnected". Repeating it does nothing.
  void retire(bool with_claude_terminals);
  // Calls waiting for their reply.
  std::size_t pending_calls() const;

  struct Link;

 private:
  friend Result<std::shared_ptr<RemoteBackend>> connect_remote_backend(
      std::shared_ptr<event_sink::FrontendEmitter>, const RemoteBackendConfig&, std::shared_ptr<RemoteBackend>);
  RemoteBackend() = default;

  RemoteBackendEndpoint endpoint_;
  std::shared_ptr<std::shared_mutex> call_lock_ = std::make_shared<std::shared_mutex>();
  std::shared_ptr<Link> link_;
};

// Opens and authenticates a connection to the configured daemon, dealing
// first with the previous one (retired either way; in local mode nothing new
// is opened and the answer is "remote backend is disabled in local mode").
Result<std::shared_ptr<RemoteBackend>> connect_remote_backend(std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                              const RemoteBackendConfig& config,
                                                              std::shared_ptr<RemoteBackend> previous);

// The live connection of the state, connecting when there is none usable.
Result<std::shared_ptr<RemoteBackend>> ensure_remote_backend(const RemoteState& state,
                                                             const std::shared_ptr<event_sink::FrontendEmitter>& emitter);

// Forwards one command to the daemon and answers its result.
Result<nlohmann::json> call_remote(const RemoteState& state, const std::shared_ptr<event_sink::FrontendEmitter>& emitter,
                                   std::string_view method, const nlohmann::json& params);
Result<nlohmann::json> call_remote_with_client(RemoteBackend& backend, std::string_view method,
                                               const nlohmann::json& params);

}  // namespace tolvex::remote_backend
