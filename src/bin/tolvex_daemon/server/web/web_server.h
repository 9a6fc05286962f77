#pragma once
// The running web server, on the daemon's socket thread: its listener, the
// state every request reads, and the connections a stop ends. Internal to
// the web service (runtime.cpp, http_session.cpp).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bin/tolvex_daemon/server/local_stream.h"
#include "bin/tolvex_daemon/server/web/access.h"
#include "bin/tolvex_daemon/server/web/static_files.h"
#include "core/deadline.h"

namespace tolvex::daemon::web {

class DaemonLinkPool;
class HttpSession;
class WsRelay;

// What every request reads; fixed for the life of one server.
struct WebApiState {
  std::string access_token;
  std::string rpc_endpoint;
  std::string daemon_token;
  std::string listen_ip;  // the address the listener is bound to
  LocalLinkOpener open_link;  // none: the bridges connect to rpc_endpoint
  LocalLinkOpener open_call_link;  // /api/rpc's links, sent no notifications; none: open_link
  WebAssets assets;
};

class WebServer : public std::enable_shared_from_this<WebServer> {
 public:
  WebServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, WebApiState state);

  void start();  // socket thread
  // Closes the listener, idle connections and relays; requests in flight
  // are answered and their connections closed after. Socket thread.
  void shutdown();
  // Whether the listener failed on its own.
  bool failed() const { return failed_; }

  boost::asio::io_context& io;
  const WebApiState state;
  LoginThrottle throttle;  // socket thread only
  std::shared_ptr<DaemonLinkPool> links;
  bool stopping = false;   // socket thread only

  std::uint64_t add_session(const std::shared_ptr<HttpSession>& session);
  void drop_session(std::uint64_t id);
  std::uint64_t add_relay(const std::shared_ptr<WsRelay>& relay);
  void drop_relay(std::uint64_t id);

 private:
  void accept();
  // Out of descriptors: the oldest idle connections make room (those that
  // never showed the token first), else accepting waits for a close or the
  // retry delay.
  void accept_failed(const boost::system::error_code& ec);
  void resume_accept();
  // Closes up to `at_most` idle connections, oldest first; with
  // `authenticated`, kept-alive ones that showed the token too.
  std::size_t shed_idle(std::size_t at_most, bool authenticated);

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  bool accept_paused_ = false;
  bool accept_failing_ = false;
  std::size_t connection_limit_;
  std::map<std::uint64_t, std::weak_ptr<HttpSession>> sessions_;
  std::map<std::uint64_t, std::weak_ptr<WsRelay>> relays_;
  std::uint64_t serial_ = 0;
  std::atomic<bool> failed_{false};
};

// Serves one accepted connection.
void serve_http_connection(const std::shared_ptr<WebServer>& server, boost::asio::ip::tcp::socket socket);

// Ends a session that waits for its next request; one with a request in
// flight closes after its answer.
void stop_http_session(const std::shared_ptr<HttpSession>& session);
// Closes a session that waits for a request and has never shown the token
// (with `authenticated`, one that has too); false for any other.
bool shed_http_session(const std::shared_ptr<HttpSession>& session, bool authenticated);

// A failed accept that more descriptors or memory would cure.
bool is_resource_exhaustion(const boost::system::error_code& ec);

inline const core::NamedTimeout kWebAcceptRetryDelay{"web_service.accept_retry_delay", std::chrono::milliseconds(250)};
// Idle connections without the token closed at once when accepting fails.
inline constexpr std::size_t kShedBatch = 32;

}  // namespace tolvex::daemon::web
