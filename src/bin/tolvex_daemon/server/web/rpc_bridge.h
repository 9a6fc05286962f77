#pragma once
// The web service's way into the daemon: control connections, logged in with
// the daemon's token, in process through the daemon server's local links
// (the same rules as its RPC port) or, without an opener, to the RPC port. /api/rpc borrows a few of them
// from a pool (one call per connection at a time; notifications that arrive
// meanwhile are read and dropped); /ws takes one of its own. Everything here
// runs on the daemon's socket thread.
//
//   auto pool = std::make_shared<DaemonLinkPool>(io, "127.0.0.1:4732", token, server.local_link_opener());
//   pool->call("list_workspaces", params, [](Result<nlohmann::json> answer) { ... });

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/local_stream.h"
#include "core/deadline.h"
#include "core/result.h"
#include "rpc_wire/line_buffer.h"

namespace tolvex::daemon::web {

// A connection to the daemon with what has been read of it.
struct DaemonSocket {
  explicit DaemonSocket(ByteStream stream) : socket(std::move(stream)) {}
  ByteStream socket;
  rpc_wire::LineBuffer lines;
};

using DaemonSocketReady = std::function<void(Result<std::shared_ptr<DaemonSocket>>)>;

// Opens a local link (with an opener) or connects to `endpoint` ("host:port",
// a numeric address), and logs in; the failure is the text a browser is shown.
void open_daemon_connection(boost::asio::io_context& io, const std::string& endpoint, const std::string& token,
                            const LocalLinkOpener& open_link, DaemonSocketReady done);

// The error of an answer line ("error" with a string "message"), else its
// "result" (null when absent).
Result<nlohmann::json> answer_of(const nlohmann::json& line);

// How long a relayed call may wait for its answer (an install or a login
// included); then the browser is told and the daemon connection is dropped.
inline const core::NamedTimeout kWebRpcCallTimeout{"web_service.rpc_call", std::chrono::minutes(10)};

class DaemonLinkPool : public std::enable_shared_from_this<DaemonLinkPool> {
 public:
  using Answer = std::function<void(Result<nlohmann::json>)>;
  // Connections being opened at once stay below the daemon's cap on those
  // waiting for "auth"; more calls wait for one.
  static constexpr std::size_t kMaxOpening = 8;
  static constexpr std::size_t kMaxIdle = 8;

  DaemonLinkPool(boost::asio::io_context& io, std::string endpoint, std::string token, LocalLinkOpener open_link = {});

  void call(std::string method, nlohmann::json params, Answer done);
  // Ends idle connections now and busy ones once their call is answered.
  void close();

  class Link;
  // For the links: back to the pool, or gone.
  void returned(const std::shared_ptr<Link>& link);
  void lost(const std::shared_ptr<Link>& link);

 private:
  struct Waiting {
    std::string method;
    nlohmann::json params;
    Answer done;
  };
  void dispatch();
  void open_one();

  boost::asio::io_context& io_;
  std::string endpoint_;
  std::string token_;
  LocalLinkOpener open_link_;
  std::vector<std::shared_ptr<Link>> idle_;
  std::set<std::shared_ptr<Link>> busy_;
  std::deque<Waiting> waiting_;
  std::size_t opening_ = 0;
  bool closed_ = false;
};

}  // namespace tolvex::daemon::web
