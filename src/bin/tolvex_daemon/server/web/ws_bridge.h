#pragma once
// The /ws relay: a browser's WebSocket paired with a control connection of
// its own to the daemon's RPC port. Text the browser sends goes to the daemon
// as lines; every line the daemon sends (answers and notifications) comes
// back as one text message, or, for a page that asked with "batch=1" in the
// query, the lines that wait joined by line feeds into one message. Runs on
// the daemon's socket thread.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "bin/tolvex_daemon/server/local_stream.h"

namespace tolvex::daemon::web {

class WsRelay;

struct WsRelayTarget {
  boost::asio::io_context* io = nullptr;
  std::string rpc_endpoint;
  std::string daemon_token;
  LocalLinkOpener open_link;  // none: the RPC port
};

// Completes the upgrade of `request` on `socket` and relays until either side
// ends. `started` receives the relay so that a stop of the service can end it;
// `ended` is told when it is over.
void start_ws_relay(boost::asio::ip::tcp::socket socket,
                    boost::beast::http::request<boost::beast::http::empty_body> request, WsRelayTarget target,
                    std::function<void(std::shared_ptr<WsRelay>)> started, std::function<void()> ended);

// Ends a relay at once (both connections closed).
void end_ws_relay(const std::shared_ptr<WsRelay>& relay);

}  // namespace tolvex::daemon::web
