#include "bin/tolvex_daemon/server/web/rpc_bridge.h"

#include <array>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "core/fd.h"
#include "core/strings.h"
#include "types/json_io.h"

namespace tolvex::daemon::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

using ErrorCode = boost::system::error_code;

std::optional<tcp::endpoint> endpoint_of(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ErrorCode ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  unsigned port = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9' || port > 65535) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535 || colon + 1 == text.size()) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string auth_line(const std::string& token) {
  json line = json::object();
  line["id"] = 0;
  line["method"] = "auth";
  line["params"] = json{{"token", std::string(core::trim(token))}};
  return types::write_json(line, types::JsonForm::Answer) + "\n";
}

// Reads on until a whole line is there; nothing at end of stream.
struct LineRead : std::enable_shared_from_this<LineRead> {
  std::shared_ptr<DaemonSocket> socket;
  std::array<char, 8192> chunk{};
  std::function<void(ErrorCode, std::optional<std::string>)> done;

  void next() {
    auto line = socket->lines.next_line(rpc_wire::kMaxLineBeforeAuth);
    if (!line) return done(asio::error::message_size, std::nullopt);
    if (*line) return done({}, std::move(**line));
    socket->socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (n > 0) self->socket->lines.append(std::string_view(self->chunk.data(), n));
      if (ec == asio::error::eof) return self->done({}, std::nullopt);
      if (ec) return self->done(ec, std::nullopt);
      self->next();
    });
  }
};

void login(std::shared_ptr<DaemonSocket> socket, const std::string& token, DaemonSocketReady done) {
  auto line = std::make_shared<std::string>(auth_line(token));
  socket->socket.async_write(asio::buffer(*line), [socket, line, done](ErrorCode ec, std::size_t) mutable {
    if (ec) return done(Err("failed to send daemon auth request: " + ec.message()));
    auto read = std::make_shared<LineRead>();
    read->socket = socket;
    read->done = [socket, done](ErrorCode read_ec, std::optional<std::string> answer) {
      if (read_ec) return done(Err("failed to read daemon auth response: " + read_ec.message()));
      if (!answer) return done(Err("daemon auth response missing"));
      auto parsed = types::parse_json_text(*answer);
      if (!parsed) return done(Err("invalid auth response: " + parsed.error()));
      if (parsed->is_object()) {
        auto error = parsed->find("error");
        if (error != parsed->end() && error->is_object()) {
          auto message = error->find("message");
          if (message != error->end() && message->is_string()) return done(Err(message->get<std::string>()));
        }
      }
      done(socket);
    };
    read->next();
  });
}

}  // namespace

void open_daemon_connection(asio::io_context& io, const std::string& endpoint, const std::string& token,
                            const LocalLinkOpener& open_link, DaemonSocketReady done) {
  auto fail = [endpoint](const std::string& why) {
    return Err("failed to connect daemon rpc endpoint " + endpoint + ": " + why);
  };
  if (open_link) {
    auto end = open_link();
    if (!end) return done(fail("the daemon is shutting down"));
    return login(std::make_shared<DaemonSocket>(ByteStream(io, std::move(end))), token, std::move(done));
  }
  auto target = endpoint_of(endpoint);
  if (!target) return done(fail("could not resolve to any address"));
  auto socket = std::make_shared<DaemonSocket>(ByteStream(tcp::socket(io)));
  socket->socket.tcp().async_connect(*target, [socket, token, done, fail](ErrorCode ec) mutable {
    if (ec) return done(fail(ec.message()));
    core::set_cloexec(socket->socket.tcp().native_handle());
    ErrorCode ignored;
    socket->socket.tcp().set_option(tcp::no_delay(true), ignored);
    login(std::move(socket), token, std::move(done));
  });
}

Result<json> answer_of(const json& line) {
  if (line.is_object()) {
    auto error = line.find("error");
    if (error != line.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return Err(message->get<std::string>());
    }
    auto result = line.find("result");
    if (result != line.end()) return *result;
  }
  return json(nullptr);
}

// One logged-in connection of the pool: it reads all the time, so the
// daemon's notifications never pile up on it, and hands the answer of its
// one call back by id.
class DaemonLinkPool::Link : public std::enable_shared_from_this<Link> {
 public:
  Link(asio::io_context& io, std::weak_ptr<DaemonLinkPool> pool, std::shared_ptr<DaemonSocket> socket)
      : pool_(std::move(pool)), socket_(std::move(socket)), timer_(io) {}

  void start() { read_lines(); }

  void run(const std::string& method, const json& params, Answer done) {
    waiter_ = std::move(done);
    expected_ = ++next_id_;
    json line = json::object();
    line["id"] = expected_;
    line["method"] = method;
    line["params"] = params;
    out_ = types::write_json(line, types::JsonForm::Answer) + "\n";
    // A method that never answers ends here, not with the browser's
    // connection held for good; its late answer has nowhere to go.
    timer_.expires_after(kWebRpcCallTimeout.get());
    timer_.async_wait([weak = weak_from_this(), method, call = expected_](ErrorCode ec) {
      auto self = weak.lock();
      if (ec || !self || !self->waiter_ || self->expected_ != call) return;
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kWebRpcCallTimeout.get()).count();
      self->fail("daemon rpc call timed out: " + method + " gave no answer within " + std::to_string(seconds) +
                 " s");
    });
    socket_->socket.async_write(asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      // Not clear(): a large request's buffer would stay with the idle link.
      std::string().swap(self->out_);
      if (ec) self->fail("failed to send daemon rpc request: " + ec.message());
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    socket_->socket.close();
  }

 private:
  void read_lines() {
    while (!closed_) {
      auto line = socket_->lines.next_line(rpc_wire::kMaxLineAfterAuth);
      if (!line) return fail("failed to read daemon rpc response: line too long");
      if (!*line) break;
      if (!waiter_) continue;  // a notification while idle
      std::string_view text = core::trim(**line);
      if (text.empty()) continue;
      auto parsed = types::parse_json_text(text);
      if (!parsed) return fail("invalid daemon response: " + parsed.error());
      if (!parsed->is_object()) continue;
      auto id = parsed->find("id");
      if (id == parsed->end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != expected_) continue;
      auto done = std::move(waiter_);
      waiter_ = nullptr;
      timer_.cancel();
      done(answer_of(*parsed));
      if (auto pool = pool_.lock())
        pool->returned(shared_from_this());
      else
        close();
    }
    if (closed_) return;
    socket_->socket.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (n > 0) self->socket_->lines.append(std::string_view(self->chunk_.data(), n));
      if (ec == asio::error::eof) return self->fail("daemon rpc response missing");
      if (ec) return self->fail("failed to read daemon rpc response: " + ec.message());
      self->read_lines();
    });
  }

  void fail(const std::string& why) {
    bool was_closed = closed_;
    close();
    if (waiter_) {
      auto done = std::move(waiter_);
      waiter_ = nullptr;
      done(Err(why));
    }
    if (was_closed) return;
    if (auto pool = pool_.lock()) pool->lost(shared_from_this());
  }

  std::weak_ptr<DaemonLinkPool> pool_;
  std::shared_ptr<DaemonSocket> socket_;
  std::array<char, 8192> chunk_{};
  std::string out_;
  asio::steady_timer timer_;
  Answer waiter_;
  std::uint64_t expected_ = 0;
  std::uint64_t next_id_ = 0;
  bool closed_ = false;
};

DaemonLinkPool::DaemonLinkPool(asio::io_context& io, std::string endpoint, std::string token,
                               LocalLinkOpener open_link)
    : io_(io), endpoint_(std::move(endpoint)), token_(std::move(token)), open_link_(std::move(open_link)) {}

void DaemonLinkPool::call(std::string method, json params, Answer done) {
  waiting_.push_back(Waiting{std::move(method), std::move(params), std::move(done)});
  dispatch();
}

void DaemonLinkPool::dispatch() {
  while (!waiting_.empty() && !idle_.empty()) {
    auto link = std::move(idle_.back());
    idle_.pop_back();
    busy_.insert(link);
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    link->run(next.method, next.params, std::move(next.done));
  }
  while (opening_ < kMaxOpening && opening_ < waiting_.size()) open_one();
}

void DaemonLinkPool::open_one() {
  ++opening_;
  open_daemon_connection(io_, endpoint_, token_, open_link_,
                         [weak = weak_from_this()](Result<std::shared_ptr<DaemonSocket>> opened) {
                           auto self = weak.lock();
                           if (!self) {
                             if (opened) (*opened)->socket.close();
                             return;
                           }
                           --self->opening_;
                           if (!opened) {
                             // The call waiting longest learns why; the rest try again.
                             if (!self->waiting_.empty()) {
                               auto first = std::move(self->waiting_.front());
                               self->waiting_.pop_front();
                               first.done(Err(opened.error()));
                             }
                             self->dispatch();
                             return;
                           }
                           auto link = std::make_shared<Link>(self->io_, weak, std::move(*opened));
                           link->start();
                           self->idle_.push_back(link);
                           self->dispatch();
                           if (self->closed_) {
                             std::erase(self->idle_, link);
                             link->close();
                           }
                         });
}

void DaemonLinkPool::returned(const std::shared_ptr<Link>& link) {
  busy_.erase(link);
  if (closed_ && waiting_.empty()) return link->close();
  if (idle_.size() >= kMaxIdle) return link->close();
  idle_.push_back(link);
  dispatch();
}

void DaemonLinkPool::lost(const std::shared_ptr<Link>& link) {
  busy_.erase(link);
  std::erase(idle_, link);
  dispatch();
}

void DaemonLinkPool::close() {
  closed_ = true;
  auto idle = std::move(idle_);
  idle_.clear();
  for (auto& link : idle) link->close();
}

}  // namespace tolvex::daemon::web
