#include "bin/tolvex_daemon/server/web/ws_bridge.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <array>
#include <deque>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "bin/tolvex_daemon/server/web/rpc_bridge.h"
#include "core/strings.h"
#include "rpc_wire/line_buffer.h"
#include "types/json_io.h"

namespace tolvex::daemon::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

// The daemon is not read while this much waits to go to the browser.
constexpr std::size_t kMaxQueuedToBrowser = 4 * 1024 * 1024;
// Nor the browser while this much waits to go to the daemon (one message of
// any allowed size still passes).
constexpr std::size_t kMaxQueuedToDaemon = 4 * 1024 * 1024;
// A page that asked for runs ("batch=1") gets the lines that wait joined by
// line feeds, up to this much per message (a longer line goes alone). Just
// under 64 KiB: a page in a browser took a fifth more lines a second in runs
// of this size than in runs of 256 KiB, and in runs of 16 KiB no more than
// in those.
constexpr std::size_t kBatchBytes = 60 * 1024;

// Whether the query of the upgrade's target holds "batch=1".
bool asks_for_runs(std::string_view target) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    if (query.substr(0, amp) == "batch=1") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

std::string error_message(const std::string& text) {
  nlohmann::json message = nlohmann::json::object();
  message["error"] = nlohmann::json{{"message", text}};
  return types::write_json(message, types::JsonForm::Answer);
}

}  // namespace

// The browser's socket. Beast closes it itself on a time-out of the
// handshake; shut down first there too, so a child process holding a copy
// of the descriptor cannot keep the connection half-open for the browser.
class BrowserSocket : public tcp::socket {
 public:
  explicit BrowserSocket(tcp::socket&& socket) : tcp::socket(std::move(socket)) {}
};

// Found by Beast through the argument's namespace: its close on a time-out,
// and the closing handshake's teardown, which is the plain socket's.
void beast_close_socket(BrowserSocket& socket) {
  ErrorCode ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}
void teardown(beast::role_type role, BrowserSocket& socket, ErrorCode& ec) {
  websocket::teardown(role, static_cast<tcp::socket&>(socket), ec);
}
template <class Handler>
void async_teardown(beast::role_type role, BrowserSocket& socket, Handler&& handler) {
  websocket::async_teardown(role, static_cast<tcp::socket&>(socket), std::forward<Handler>(handler));
}

class WsRelay : public std::enable_shared_from_this<WsRelay> {
 public:
  WsRelay(tcp::socket socket, WsRelayTarget target, std::function<void()> ended)
      : ws_(BrowserSocket(std::move(socket))), target_(std::move(target)), ended_(std::move(ended)) {}

  void accept(beast::http::request<beast::http::empty_body> request) {
    runs_ = asks_for_runs(std::string_view(request.target().data(), request.target().size()));
    ws_.read_message_max(rpc_wire::kMaxLineAfterAuth);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set("Referrer-Policy", "no-referrer");
    }));
    ws_.async_accept(request, [self = shared_from_this()](ErrorCode ec) {
      if (ec) return self->end();
      self->connect();
    });
  }

  void end() {
    if (ended_flag_) return;
    ended_flag_ = true;
    if (daemon_) daemon_->socket.close();
    beast_close_socket(ws_.next_layer());
    if (auto ended = std::move(ended_)) ended();
  }

 private:
  void connect() {
    open_daemon_connection(*target_.io, target_.rpc_endpoint, target_.daemon_token, target_.open_link,
                           [self = shared_from_this()](Result<std::shared_ptr<DaemonSocket>> opened) {
                             if (self->ended_flag_) {
                               if (opened) (*opened)->socket.close();
                               return;
                             }
                             if (!opened) {
                               self->closing_after_send_ = true;
                               self->send(error_message(opened.error()));
                               return;
                             }
                             self->daemon_ = std::move(*opened);
                             self->send(R"({"method":"web-service-ready","params":{"ok":true}})");
                             self->read_browser();
                             self->read_daemon();
                           });
  }

  void read_browser() {
    if (reading_browser_ || ended_flag_) return;
    // A browser that sends faster than the daemon takes is not read from
    // until the daemon has caught up.
    if (queued_to_daemon_ >= kMaxQueuedToDaemon) return;
    reading_browser_ = true;
    ws_.async_read(in_, [self = shared_from_this()](ErrorCode ec, std::size_t) {
      self->reading_browser_ = false;
      if (ec || self->ended_flag_) return self->end();
      if (self->ws_.got_text()) {
        auto data = self->in_.cdata();
        std::string line(static_cast<const char*>(data.data()), data.size());
        line += '\n';
        self->queued_to_daemon_ += line.size();
        self->to_daemon_.push_back(std::move(line));
        self->write_daemon();
      }
      self->in_.consume(self->in_.size());
      self->read_browser();
    });
  }

  void write_daemon() {
    if (writing_daemon_ || to_daemon_.empty() || ended_flag_) return;
    writing_daemon_ = true;
    daemon_->socket.async_write(asio::buffer(to_daemon_.front()), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      self->writing_daemon_ = false;
      if (ec || self->ended_flag_) return self->end();
      self->queued_to_daemon_ -= self->to_daemon_.front().size();
      self->to_daemon_.pop_front();
      self->write_daemon();
      self->read_browser();
    });
  }

  void read_daemon() {
    if (reading_daemon_ || ended_flag_) return;
    while (queued_bytes_ < kMaxQueuedToBrowser) {
      auto line = daemon_->lines.next_line(rpc_wire::kMaxLineAfterAuth);
      if (!line) return end();
      if (!*line) break;
      if (core::trim(**line).empty()) continue;
      send(std::move(**line));
    }
    if (queued_bytes_ >= kMaxQueuedToBrowser) return;  // resumed once the browser has taken some
    reading_daemon_ = true;
    daemon_->socket.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      self->reading_daemon_ = false;
      if (n > 0) self->daemon_->lines.append(std::string_view(self->chunk_.data(), n));
      if (ec || self->ended_flag_) return self->end();
      self->read_daemon();
    });
  }

  void send(std::string text) {
    queued_bytes_ += text.size();
    to_browser_.push_back(std::move(text));
    write_browser();
  }

  void write_browser() {
    if (writing_browser_ || to_browser_.empty() || ended_flag_) return;
    writing_browser_ = true;
    // A browser takes each message as a task of its own: a page that asked
    // for runs gets what waits in few messages, so it keeps up with a stream.
    // Joined into one buffer kept from message to message: a run's buffer
    // freed and allocated again each time costs more than the copy.
    if (runs_ && to_browser_.front().size() <= kBatchBytes) {
      sending_.reserve(kBatchBytes);
      sending_.assign(to_browser_.front());
    } else {
      sending_ = std::move(to_browser_.front());
    }
    to_browser_.pop_front();
    sending_bytes_ = sending_.size();
    while (runs_ && !to_browser_.empty() && sending_.size() + 1 + to_browser_.front().size() <= kBatchBytes) {
      sending_ += '\n';
      sending_ += to_browser_.front();
      sending_bytes_ += to_browser_.front().size();
      to_browser_.pop_front();
    }
    // A run of messages (the daemon's notifications in bulk) leaves in full
    // segments: the socket holds each message's frame back until the run
    // ends, instead of sending a segment and waking the browser per message.
    if (!to_browser_.empty()) cork(true);
    ws_.text(true);
    ws_.async_write(asio::buffer(sending_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      self->writing_browser_ = false;
      if (ec || self->ended_flag_) return self->end();
      self->queued_bytes_ -= self->sending_bytes_;
      if (self->sending_.capacity() > kBatchBytes)
        std::string().swap(self->sending_);
      else
        self->sending_.clear();
      if (self->to_browser_.empty() && self->closing_after_send_) return self->end();
      if (self->to_browser_.empty()) self->cork(false);
      self->write_browser();
      if (self->daemon_) self->read_daemon();
    });
  }

  void cork(bool on) {
    if (corked_ == on) return;
    corked_ = on;
    ErrorCode ignored;
    ws_.next_layer().set_option(asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_CORK>(on), ignored);
  }

  // On the socket itself: the stream's own timeouts cover the handshake and
  // idle browsers, and each message skips the timed layer's work.
  websocket::stream<BrowserSocket> ws_;
  WsRelayTarget target_;
  std::function<void()> ended_;
  std::shared_ptr<DaemonSocket> daemon_;
  beast::flat_buffer in_;
  std::array<char, 65536> chunk_{};  // the daemon's notifications come in runs
  std::deque<std::string> to_daemon_;
  std::deque<std::string> to_browser_;
  std::string sending_;            // the message being written
  std::size_t sending_bytes_ = 0;  // of queued_bytes_ it stands for
  bool runs_ = false;              // lines joined into few messages
  std::size_t queued_bytes_ = 0;
  std::size_t queued_to_daemon_ = 0;
  bool reading_browser_ = false;
  bool writing_daemon_ = false;
  bool writing_browser_ = false;
  bool reading_daemon_ = false;
  bool closing_after_send_ = false;
  bool ended_flag_ = false;
  bool corked_ = false;
};

void start_ws_relay(tcp::socket socket, beast::http::request<beast::http::empty_body> request, WsRelayTarget target,
                    std::function<void(std::shared_ptr<WsRelay>)> started, std::function<void()> ended) {
  auto relay = std::make_shared<WsRelay>(std::move(socket), std::move(target), std::move(ended));
  if (started) started(relay);
  relay->accept(std::move(request));
}

void end_ws_relay(const std::shared_ptr<WsRelay>& relay) {
  if (relay) relay->end();
}

}  // namespace tolvex::daemon::web
