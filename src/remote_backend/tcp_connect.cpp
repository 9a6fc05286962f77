/*
 * Resolves a "host:port" text and connects an asio socket to it, running the io context on the
 * caller's thread until the connect finishes or the time is up.
 */
#include "remote_backend/tcp_connect.h"

#include <optional>

#include <boost/asio/connect.hpp>

#include "core/fd.h"

namespace tolvex::remote_backend {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Status connect_tcp(asio::io_context& io, tcp::socket& socket, const std::string& host, core::Duration timeout) {
  // The last colon splits off the port, so "[::1]:4732" gives "::1" and "4732" once the brackets
  // are removed.
  auto colon = host.rfind(':');
  if (colon == std::string::npos) return Err("invalid socket address syntax");
  std::string name = host.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  boost::system::error_code ec;
  tcp::resolver resolver(io);
  auto endpoints = resolver.resolve(name, host.substr(colon + 1), ec);
  if (ec) return Err(ec.message());
  if (endpoints.empty()) return Err("could not resolve to any address");
  std::optional<boost::system::error_code> outcome;
  asio::async_connect(socket, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) { outcome = e; });
  io.restart();
  // One limit covers the attempts on all resolved addresses together.
  io.run_for(timeout);
  if (!outcome) {
    socket.close(ec);
    io.restart();
    // That handler writes to the local outcome by reference, so it must run before this function
    // returns.
    io.run();  // the cancelled connect's handler
    return Err(ErrorKind::TimedOut, "timed out");
  }
  if (*outcome) return Err(outcome->message());
  core::set_cloexec(socket.native_handle());
  socket.set_option(tcp::no_delay(true), ec);
  return {};
}

}  // namespace tolvex::remote_backend
