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
//   pool->call_raw("load_session", params, [](Result<std::string> result_text) { ... });

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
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

// What one line from the daemon is to a call waiting for the answer `id`.
struct AnswerLine {
  enum class Kind : std::uint8_t {
    Other,    // another id, a notification, no object
    Answer,   // the call's answer
    Invalid,  // no JSON text
  };
  Kind kind = Kind::Other;
  // Answer: its "result" as the daemon wrote it (a whole, checked JSON text;
  // "null" when absent), or the message of its "error" (as answer_of reads
  // one). Invalid: why the line was refused.
  Result<std::string> answer;
};

// Reads `line` without building its tree: the whole line is checked to be
// JSON first, then the "id", "result" and "error" members are found (a key
// given twice counts by its last value) and the result's text is cut out.
AnswerLine read_answer_line(std::string_view line, std::uint64_t id);

// How long a relayed call may wait for its answer (an install or a login
// included); then the browser is told and the daemon connection is dropped.
inline const core::NamedTimeout kWebRpcCallTimeout{"web_service.rpc_call", std::chrono::minutes(10)};

class DaemonLinkPool : public std::enable_shared_from_this<DaemonLinkPool> {
 public:
  using Answer = std::function<void(Result<nlohmann::json>)>;
  // The answer's "result" as its JSON text, to be passed on as it is.
  using RawAnswer = std::function<void(Result<std::string>)>;
  // Connections being opened at once stay below the daemon's cap on those
  // waiting for "auth"; more calls wait for one.
  static constexpr std::size_t kMaxOpening = 8;
  static constexpr std::size_t kMaxIdle = 8;

  DaemonLinkPool(boost::asio::io_context& io, std::string endpoint, std::string token, LocalLinkOpener open_link = {});

  void call(std::string method, nlohmann::json params, Answer done);
  void call_raw(std::string method, nlohmann::json params, RawAnswer done);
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
    RawAnswer done;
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
