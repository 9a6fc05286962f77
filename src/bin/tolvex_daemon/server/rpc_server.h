#pragma once
// The daemon's TCP server: newline-delimited JSON with an "auth" handshake
// that binds each connection to the control or the "claude-pty" channel.
//
// Sockets live on one Asio io_context thread; method handlers run on the
// command or blocking pool and their answers come back to that thread. On the
// control channel a connection may have several requests in flight (answers
// carry their ids); "auth" is settled before the next line is read, and the
// "claude-pty" channel handles one request at a time, in order. A large line
// is parsed on the command pool, and its connection reads on once it is.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/peer_guard.h"
#include "core/deadline.h"
#include "core/result.h"
#include "rpc_wire/line_buffer.h"

namespace boost::asio {
class io_context;
}

namespace tolvex::daemon {

using rpc_wire::LineBuffer;

class MethodBindings;
class LocalStreamEnd;
using LocalLinkOpener = std::function<std::shared_ptr<LocalStreamEnd>()>;
// The peer address of the web service's in-process connections.
inline constexpr std::string_view kLocalLinkPeer = "in-process";
class DaemonEventHub;
class ClaudePtyConnectionRouter;

using rpc_wire::kMaxLineAfterAuth;
using rpc_wire::kMaxLineBeforeAuth;
// Requests of one control connection running at once; further lines wait.
inline constexpr std::size_t kMaxRequestsInFlight = 32;
// Before "auth" a peer holds little: the connection ends when it has not
// authenticated in time, and stops being read while this much of its answers
// waits to be written.
inline const core::NamedTimeout kAuthDeadline{"daemon.auth_deadline", std::chrono::seconds(10)};
inline constexpr std::size_t kMaxQueuedOutputBeforeAuth = 4 * 1024;
// TCP connections open at once, and of them waiting for "auth". At the cap
// on all, the wrong tokens whose answers are held (the back-off) make room
// first, then those that have waited longest for "auth"; at the cap on those
// waiting, the one that has waited longest. A connection that has sent
// something already (its token may be right) is closed only when every
// other candidate has too. With none, a new connection is refused.
inline constexpr std::size_t kMaxConnections = 256;
inline constexpr std::size_t kMaxConnectionsAwaitingAuth = 16;
// The web service's in-process links (one per browser relay) have a share of
// their own, so a flood of relays never takes a TCP client's slot; past it a
// new link is refused.
inline constexpr std::size_t kMaxLocalLinks = 128;
// After a failed accept (out of descriptors, say) accepting resumes after
// this, or as soon as a connection closes.
inline const core::NamedTimeout kAcceptRetryDelay{"daemon.accept_retry_delay", std::chrono::milliseconds(250)};

enum class ClientChannel { Control, ClaudePty };
std::string_view channel_name(ClientChannel channel);

// The token of an "auth": params itself as a string, else its "token" string.
std::optional<std::string> parse_auth_token(const nlohmann::json& params);
// "unsupported daemon channel" for a "channel" text other than "", "control"
// or "claude-pty"; anything that is not a string means control.
Result<ClientChannel> parse_client_channel(const nlohmann::json& params);
// Only a JSON integer from 0 to 2^64-1 is an id.
std::optional<std::uint64_t> parse_request_id(const nlohmann::json& request);
// The response lines; nothing for a request without an id.
std::optional<std::string> build_result_response(std::optional<std::uint64_t> id, const nlohmann::json& value);
std::optional<std::string> build_error_response(std::optional<std::uint64_t> id, std::string_view message);
// Whether a request carries an "id" that is no id (an object, a text, a
// fraction, a number past 2^64): it is answered, with a null id, since the
// client is waiting for an answer it cannot be sent under its own id.
bool has_unusable_request_id(const nlohmann::json& request);
// {"id":null,"error":{"message":...}}
std::string build_null_id_error_response(std::string_view message);
// Whether a name may be called on a channel ("ping" on both, "claude_pty_*"
// on the terminal channel only, the rest on control).
bool method_allowed_on(ClientChannel channel, std::string_view method);

struct ServerHooks {
  // A connection ended: its remote Claude terminals are detached (they keep
  // running). Runs on the blocking pool.
  std::function<void(const std::string& connection_id)> detach_connection;
};

class DaemonServer {
 public:
  DaemonServer(DaemonConfig config, std::shared_ptr<const MethodBindings> methods,
               std::shared_ptr<DaemonEventHub> hub, std::shared_ptr<ClaudePtyConnectionRouter> router,
               ServerHooks hooks = {});
  ~DaemonServer();  // stops and joins its thread
  DaemonServer(const DaemonServer&) = delete;
  DaemonServer& operator=(const DaemonServer&) = delete;

  // "failed to bind <address>: <system error>".
  Status bind();
  // The bound port (the system's choice for port 0).
  std::uint16_t port() const;
  // Serves on this thread until stop().
  void run();
  // Serves on a thread of its own.
  void start();
  void stop();
  // Open connections, and of them those whose wrong token's answer is held (tests).
  std::size_t connection_count() const;
  std::size_t answers_held() const;
  // The socket thread's context, which the web service's sockets share.
  boost::asio::io_context& io_context();
  // Opens a connection of this server's without a socket, on the socket
  // thread: a client like any other (auth, caps, methods), whose peer is
  // kLocalLinkPeer. Nothing once the server has stopped. A link for calls
  // only is sent no notifications: it would read them just to drop them, and
  // each would be written to it as to every client.
  enum class LinkUse { CallsAndNotifications, CallsOnly };
  LocalLinkOpener local_link_opener(LinkUse use = LinkUse::CallsAndNotifications);

  struct Core;  // shared with the connections

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tolvex::daemon
