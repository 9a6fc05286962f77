#pragma once
// A TCP connect to "host:port" (IPv6 in brackets, names resolved, each
// address tried in turn) bounded by a time-out. Runs `io` itself: call it
// before the context has a thread.

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::remote_backend {

// The error is the system's text ("Connection refused", "timed out", ...).
Status connect_tcp(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, const std::string& host,
                   core::Duration timeout);

}  // namespace tolvex::remote_backend
