/*
 * Serves HTTP on a loopback port from one background thread, recording requests and answering with
 * replies the test has set. State holds the io_context, the acceptor and, under its mutex, the
 * requests and replies shared between the test's threads and the server thread. State::accept
 * hands each socket to a Connection, which reads one request, asks State::answer for the reply,
 * writes it and closes. Handlers run on that one thread, so one that blocks holds up the other
 * connections.
 */
#include "support/loopback_http.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvex::testing {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// std::tolower is undefined for most negative values, hence the unsigned char parameter.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool has_header(const HttpReply& reply, std::string_view name) {
  return std::ranges::any_of(reply.headers, [&](const auto& h) { return lower(h.first) == lower(name); });
}

// The status line and headers; Connection: close always, since each
// connection carries one exchange.
std::string head_of(const HttpReply& reply, bool streamed) {
  auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     std::string(reason.empty() ? "Unknown" : std::string_view(reason.data(), reason.size())) +
                     "\r\n";
  if (!has_header(reply, "content-type")) head += "Content-Type: text/html\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // A streamed reply carries no Content-Length; the client finds its end when the connection
  // closes.
  if (streamed) {
    head += "Cache-Control: no-cache\r\n";
  } else {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

// on_request stores names in lower case; when a request repeats a header, the last value is the
// one kept.
std::string HttpRequest::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? "" : it->second;
}

struct LoopbackHttpServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<HttpRequest> requests;
  std::map<std::string, HttpReply, std::less<>> routes;
  HttpReply fallback{.status = 404, .body = "not found"};
  Handler handler;

  // The request is recorded before the handler runs, so wait_for_requests can return before the
  // reply is sent. The handler is copied and called with the mutex released, because one that
  // calls route or requests would otherwise deadlock. A handler that returns nothing leaves the
  // choice to the routes.
  HttpReply answer(const HttpRequest& request) {
    Handler h;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      h = handler;
    }
    arrived.notify_all();
    if (h) {
      // A failing handler answers 500 instead of ending the server thread.
      try {
        if (auto reply = h(request)) return std::move(*reply);
      } catch (const std::exception& e) {
        return {.status = 500, .body = std::string("handler failed: ") + e.what()};
      }
    }
    std::lock_guard lock(mutex);
    // The full target wins over the path: "/a?x=1" is looked up as such first, then as "/a".
    if (auto it = routes.find(request.target); it != routes.end()) return it->second;
    if (auto it = routes.find(request.path); it != routes.end()) return it->second;
    return fallback;
  }

  void accept();
};

namespace {

// One exchange: read a request, write the reply (piece by piece for a
// stream), close. Lives as long as an operation of its own is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, LoopbackHttpServer::State& state)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), state_(state) {}

  // Headers may take up to 1 MiB and the body up to 256 MiB; past that the read fails and the
  // connection closes with no reply and no recorded request.
  void start() {
    parser_.header_limit(1 << 20);
    parser_.body_limit(256ull << 20);
    http::async_read(socket_, buffer_, parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->on_request();
    });
  }

 private:
  void on_request() {
    auto& message = parser_.get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    auto q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : message) request.headers[lower(field.name_string())] = std::string(field.value());
    request.body = std::move(message.body());

    HttpReply reply = state_.answer(request);
    bool streamed = !reply.stream.empty();
    pace_ = reply.pace;
    pace_first_ = reply.pace_first;
    // All pieces are in place before the first write, since asio::buffer only points into them and
    // growing the vector could move them. A plain reply goes out as one piece, head and body
    // together.
    pieces_.push_back(head_of(reply, streamed));
    if (streamed) {
      for (auto& piece : reply.stream) pieces_.push_back(std::move(piece));
    } else {
      pieces_.back() += reply.body;
    }
    write_next();
  }

  void write_next() {
    if (next_ == pieces_.size()) return close();
    asio::async_write(socket_, asio::buffer(pieces_[next_]), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      // With a head and pieces A and B, next_ is 1 after the head: A follows at once unless
      // pace_first_ is set, and B waits for the timer in both cases when pace_ is above zero.
      ++self->next_;
      // The head goes out at once; only the pieces of a stream are paced
      // (from the second on, or from the first when so asked).
      if (self->pace_.count() > 0 && self->next_ > (self->pace_first_ ? 0 : 1) && self->next_ < self->pieces_.size()) {
        self->timer_.expires_after(self->pace_);
        self->timer_.async_wait([self](beast::error_code wait_ec) {
          if (wait_ec) return self->close();
          self->write_next();
        });
      } else {
        self->write_next();
      }
    });
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  LoopbackHttpServer::State& state_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  core::Duration pace_{0};
  bool pace_first_ = false;
};

}  // namespace

void LoopbackHttpServer::State::accept() {
  // Queues itself again after each connection, and after a failed accept too; a cancelled or
  // closed acceptor ends the loop.
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) std::make_shared<Connection>(std::move(socket), *this)->start();
    accept();
  });
}

LoopbackHttpServer::LoopbackHttpServer() : state_(std::make_shared<State>()) {
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen(64);
  port_ = state_->acceptor.local_endpoint().port();
  // The first accept is queued before the thread starts, because io.run returns at once when it
  // has no work.
  state_->accept();
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

// The thread uses a raw pointer to State, so it has to be joined before state_ is released.
LoopbackHttpServer::~LoopbackHttpServer() {
  state_->io.stop();
  state_->thread.join();
  // Connections still pending are dropped with the io_context's handlers.
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::route(std::string target, HttpReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(target)] = std::move(reply);
}

void LoopbackHttpServer::set_fallback(HttpReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(reply);
}

void LoopbackHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// n counts from the server's start, not from this call: after one earlier request, n = 2 waits for
// one more.
bool LoopbackHttpServer::wait_for_requests(std::size_t n, core::Deadline deadline) const {
  std::unique_lock lock(state_->mutex);
  return core::wait_until(lock, state_->arrived, deadline, [&] { return state_->requests.size() >= n; });
}

}  // namespace tolvex::testing
