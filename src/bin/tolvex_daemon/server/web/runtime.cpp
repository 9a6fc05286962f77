#include "bin/tolvex_daemon/server/web/runtime.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "app_context/asset_table.h"
#include "bin/tolvex_daemon/server/web/rpc_bridge.h"
#include "bin/tolvex_daemon/server/web/web_server.h"
#include "bin/tolvex_daemon/server/web/ws_bridge.h"
#include "core/channel.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/fd.h"
#include "core/unicode.h"

namespace tolvex::daemon::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using nlohmann::json;

struct RunningWebServer {
  std::string access_token;
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
  std::optional<std::string> token_warning;
  std::shared_ptr<WebServer> server;
};

WebServer::WebServer(asio::io_context& io_context, tcp::acceptor acceptor, WebApiState api_state)
    : io(io_context),
      state(std::move(api_state)),
      links(std::make_shared<DaemonLinkPool>(io_context, state.rpc_endpoint, state.daemon_token,
                                             state.open_call_link ? state.open_call_link : state.open_link)),
      acceptor_(std::move(acceptor)),
      retry_(io_context),
      connection_limit_(web_connection_limit()) {}

void WebServer::start() { accept(); }

void WebServer::accept() {
  acceptor_.async_accept([self = shared_from_this()](ErrorCode ec, tcp::socket socket) {
    if (self->stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      if (ec == asio::error::connection_aborted) return self->accept();
      if (is_resource_exhaustion(ec)) return self->accept_failed(ec);
      // Anything else is the listener's own end: the service ends and says so.
      std::fprintf(stderr, "[web-service] server exited with error: %s\n", ec.message().c_str());
      self->failed_ = true;
      self->shutdown();
      return;
    }
    if (self->accept_failing_) std::fprintf(stderr, "[web-service] accepting again\n");
    self->accept_failing_ = false;
    core::set_cloexec(socket.native_handle());
    ErrorCode ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // At the limit the oldest idle connection goes, so a new client always
    // gets in and kept-alive ones never fill the descriptor table.
    if (self->sessions_.size() >= self->connection_limit_ && self->shed_idle(1, false) == 0) self->shed_idle(1, true);
    serve_http_connection(self, std::move(socket));
    self->accept();
  });
}

bool is_resource_exhaustion(const ErrorCode& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == ErrorCode(ENFILE, boost::system::system_category());
}

void WebServer::accept_failed(const ErrorCode& ec) {
  if (!accept_failing_) std::fprintf(stderr, "[web-service] accepting paused: %s\n", ec.message().c_str());
  accept_failing_ = true;
  // Descriptors freed: try again now; else when a connection closes or after the delay.
  if (shed_idle(kShedBatch, false) > 0 || shed_idle(kShedBatch, true) > 0) return accept();
  accept_paused_ = true;
  retry_.expires_after(kWebAcceptRetryDelay.get());
  retry_.async_wait([self = shared_from_this()](ErrorCode wait_ec) {
    if (!wait_ec) self->resume_accept();
  });
}

void WebServer::resume_accept() {
  if (!accept_paused_ || stopping || !acceptor_.is_open()) return;
  accept_paused_ = false;
  retry_.cancel();
  accept();
}

std::size_t WebServer::shed_idle(std::size_t at_most, bool authenticated) {
  std::size_t shed = 0;
  // Oldest first: a connection that just came in may be about to send its request.
  auto sessions = sessions_;
  for (auto& [id, weak] : sessions) {
    if (shed >= at_most) break;
    if (shed_http_session(weak.lock(), authenticated)) ++shed;
  }
  return shed;
}

std::size_t web_connection_limit() {
  rlimit limit{};
  std::size_t descriptors = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    descriptors = static_cast<std::size_t>(limit.rlim_cur);
  return std::clamp<std::size_t>(descriptors / 4, 16, 4096);
}

void WebServer::shutdown() {
  stopping = true;
  ErrorCode ignored;
  retry_.cancel();
  acceptor_.close(ignored);
  auto sessions = sessions_;
  for (auto& [id, weak] : sessions) stop_http_session(weak.lock());
  auto relays = relays_;
  relays_.clear();
  for (auto& [id, weak] : relays) end_ws_relay(weak.lock());
  links->close();
}

std::uint64_t WebServer::add_session(const std::shared_ptr<HttpSession>& session) {
  sessions_.emplace(++serial_, session);
  return serial_;
}
void WebServer::drop_session(std::uint64_t id) {
  sessions_.erase(id);
  if (accept_paused_) resume_accept();
}
std::uint64_t WebServer::add_relay(const std::shared_ptr<WsRelay>& relay) {
  relays_.emplace(++serial_, relay);
  return serial_;
}
void WebServer::drop_relay(std::uint64_t id) {
  relays_.erase(id);
  if (accept_paused_) resume_accept();
}

namespace {

// A server whose listener failed on its own is taken down here.
void cleanup_finished_server(WebServiceRuntime& runtime) {
  if (!runtime.running || !runtime.running->server->failed()) return;
  runtime.configured_port = runtime.running->port;
  runtime.last_error = "web service exited unexpectedly";
  runtime.running.reset();
}

WebServerStatus status_of(const WebServiceRuntime& runtime) {
  WebServerStatus status{.addresses = std::vector<std::string>{},
                         .last_error = runtime.last_error,
                         .rpc_endpoint = runtime.rpc_endpoint,
                         .running = static_cast<bool>(runtime.running),
                         .web_port = runtime.configured_port};
  if (runtime.running) {
    status.web_port = runtime.running->port;
    status.addresses = runtime.running->addresses;
    status.web_access_token = runtime.running->access_token;
    status.token_warning = runtime.running->token_warning;
  }
  return status;
}

std::string generated_token() {
  std::string token = crypto::uuid_v4();
  std::erase(token, '-');
  return token;
}

}  // namespace

std::optional<std::string> normalize_token(const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  std::string_view trimmed = unicode::trim(*token);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::string> build_access_addresses(std::uint16_t port, std::string_view bound_ip,
                                                std::string_view probe_target) {
  std::set<std::string> addresses;
  std::string suffix = ":" + std::to_string(port);
  addresses.insert("http://127.0.0.1" + suffix);
  addresses.insert("http://localhost" + suffix);
  ErrorCode ec;
  auto bound = asio::ip::make_address(std::string(bound_ip), ec);
  auto add = [&](const asio::ip::address& address) {
    if (address.is_unspecified() || address.is_loopback()) return;
    std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    addresses.insert("http://" + text + suffix);
  };
  if (!ec && !bound.is_unspecified()) {
    add(bound);
  } else if (!ec) {
    // Which interface the machine would use outward; nothing is sent.
    asio::io_context io;
    asio::ip::udp::socket probe(io);
    auto target = asio::ip::make_address(std::string(probe_target), ec);
    if (!ec) probe.open(target.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
    if (!ec) probe.connect(asio::ip::udp::endpoint(target, 80), ec);
    if (!ec) {
      auto local = probe.local_endpoint(ec);
      if (!ec) add(local.address());
    }
  }
  return {addresses.begin(), addresses.end()};
}

Result<WebServerStatus> start_web_service(WebServiceRuntime& runtime, std::uint16_t port, const std::optional<std::string>& token) {
  cleanup_finished_server(runtime);
  if (runtime.running) return Err("WEB_SERVICE_ALREADY_RUNNING");
  bool any_port = port == 0 && runtime.any_port;
  if (port == 0 && !any_port) port = kDefaultWebServicePort;
  if (port <= 1023 && !any_port) return Err("WEB_SERVICE_PORT_INVALID:" + std::to_string(port));
  if (!runtime.io) return Err("WEB_SERVICE_BIND_FAILED:the daemon's socket thread is not running");
  std::string access_token = normalize_token(token).value_or(std::string());
  if (access_token.empty()) access_token = generated_token();

  ErrorCode ec;
  auto ip = asio::ip::make_address(runtime.listen_ip, ec);
  if (ec) return Err("WEB_SERVICE_BIND_FAILED:" + ec.message());
  tcp::endpoint endpoint(ip, port);
  tcp::acceptor acceptor(*runtime.io);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) core::set_cloexec(acceptor.native_handle());
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (ec == asio::error::address_in_use) return Err("WEB_SERVICE_PORT_IN_USE:" + std::to_string(port));
    return Err("WEB_SERVICE_BIND_FAILED:" + ec.message());
  }
  auto local = acceptor.local_endpoint(ec);
  if (ec) return Err("failed to read bound address: " + ec.message());

  auto assets = resolve_web_assets(env::get(kWebAssetsVariable), &app_context::EmbeddedAssetTable::embedded());
  if (!assets.present())
    std::fprintf(stderr, "[web-service] frontend assets not found, fallback pages only (set %s)\n",
                 std::string(kWebAssetsVariable).c_str());
  auto running = std::make_shared<RunningWebServer>();
  running->port = local.port();
  running->access_token = access_token;
  running->addresses = build_access_addresses(running->port, runtime.listen_ip);
  if (access_token.size() < kMinWebTokenLength) {
    running->token_warning = std::string(kTokenTooShort);
    std::fprintf(stderr, "[web-service] warning: the web access token is shorter than %zu characters\n",
                 kMinWebTokenLength);
  }
  running->server = std::make_shared<WebServer>(
      *runtime.io, std::move(acceptor),
      WebApiState{.access_token = access_token,
                  .rpc_endpoint = runtime.rpc_endpoint,
                  .daemon_token = runtime.token,
                  .listen_ip = runtime.listen_ip,
                  .open_link = runtime.open_link,
                  .open_call_link = runtime.open_call_link,
                  .assets = std::move(assets)});
  asio::post(*runtime.io, [server = running->server] { server->start(); });
  runtime.configured_port = running->port;
  runtime.last_error.reset();
  runtime.running = std::move(running);
  return status_of(runtime);
}

WebServerStatus stop_web_service(WebServiceRuntime& runtime) {
  cleanup_finished_server(runtime);
  auto running = std::move(runtime.running);
  runtime.running.reset();
  if (!running) return status_of(runtime);
  runtime.configured_port = running->port;
  auto [done, finished] = core::OneShot<bool>::make();
  auto sender = std::make_shared<core::OneShot<bool>::Sender>(std::move(done));
  asio::post(*runtime.io, [server = running->server, sender] {
    server->shutdown();
    sender->send(true);
  });
  if (finished.wait(core::Deadline::after(kWebStopTimeout.get())))
    runtime.last_error.reset();
  else
    runtime.last_error = "WEB_SERVICE_STOP_TIMEOUT";
  return status_of(runtime);
}

WebServerStatus web_service_status(WebServiceRuntime& runtime) {
  cleanup_finished_server(runtime);
  return status_of(runtime);
}

void release_web_service(WebServiceRuntime& runtime) { runtime.running.reset(); }

}  // namespace tolvex::daemon::web
