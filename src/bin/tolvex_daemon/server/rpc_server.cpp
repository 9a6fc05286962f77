#include "bin/tolvex_daemon/server/rpc_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "core/channel.h"
#include "core/crypto.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::daemon {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::string_view channel_name(ClientChannel channel) {
  return channel == ClientChannel::ClaudePty ? "claude-pty" : "control";
}

std::optional<std::string> parse_auth_token(const json& params) {
  if (params.is_string()) return params.get<std::string>();
  if (params.is_object()) {
    auto it = params.find("token");
    if (it != params.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

Result<ClientChannel> parse_client_channel(const json& params) {
  if (!params.is_object()) return ClientChannel::Control;
  auto it = params.find("channel");
  if (it == params.end() || !it->is_string()) return ClientChannel::Control;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text == "control") return ClientChannel::Control;
  if (text == "claude-pty") return ClientChannel::ClaudePty;
  return Err("unsupported daemon channel");
}

std::optional<std::uint64_t> parse_request_id(const json& request) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find("id");
  if (it == request.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> build_result_response(std::optional<std::uint64_t> id, const json& value) {
  if (!id) return std::nullopt;
  json response = json::object();
  response["id"] = *id;
  response["result"] = value;
  return protocol_line(response);
}

std::optional<std::string> build_error_response(std::optional<std::uint64_t> id, std::string_view message) {
  if (!id) return std::nullopt;
  json response = json::object();
  response["id"] = *id;
  response["error"] = json{{"message", std::string(message)}};
  return protocol_line(response);
}

bool method_allowed_on(ClientChannel channel, std::string_view method) {
  if (method == "ping") return true;
  bool terminal_method = method.size() > 10 && method.starts_with("claude_pty_");
  return terminal_method == (channel == ClientChannel::ClaudePty);
}

namespace {

// Notifications are taken from the broadcast only while less than this waits
// to be written; a client that reads slower falls behind and skips events.
constexpr std::size_t kMaxQueuedOutput = 4 * 1024 * 1024;
// How long a server that is going away waits for handlers still running.
constexpr auto kDispatcherDrainTime = std::chrono::seconds(10);

}  // namespace

// A named namespace: the server's core, a class of the library's, holds the
// connections, and a type of an anonymous namespace in it would differ per file.
namespace rpc_connection {
class Connection;
}  // namespace rpc_connection
using rpc_connection::Connection;

struct DaemonServer::Core : std::enable_shared_from_this<DaemonServer::Core> {
  DaemonConfig config;
  std::shared_ptr<const MethodBindings> methods;
  std::shared_ptr<DaemonEventHub> hub;
  std::shared_ptr<ClaudePtyConnectionRouter> router;
  ServerHooks hooks;
  // Owned apart so the destructor can drop it (and the handlers it holds)
  // before the rest; the acceptor goes first.
  std::unique_ptr<asio::io_context> io_owner = std::make_unique<asio::io_context>(1);
  asio::io_context& io = *io_owner;
  std::optional<tcp::acceptor> acceptor_holder{std::in_place, io};
  tcp::acceptor& acceptor = *acceptor_holder;
  std::thread thread;
  std::atomic<bool> running{false};
  // Handlers running on the pools; the destructor waits for them.
  std::mutex tasks_mutex;
  std::condition_variable tasks_done;
  std::size_t pool_tasks = 0;
  std::atomic<bool> pump_scheduled{false};
  std::set<std::shared_ptr<Connection>> connections;  // socket thread only
  std::atomic<std::size_t> connection_total{0};
  std::uint16_t bound_port = 0;

  void accept();
  void pump_all();
  void schedule_pump();
  void remove(const std::shared_ptr<Connection>& connection);
};

namespace rpc_connection {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<DaemonServer::Core> core, tcp::socket socket)
      : core_(std::move(core)), socket_(std::move(socket)), auth_timer_(core_->io),
        connection_id_(crypto::uuid_v4()) {}

  void start() { process(); }

  // Moves waiting notifications and terminal output to the writer, and ends
  // the connection when the router asked for it.
  void pump() {
    if (closed_) return;
    if (close_signal_ && close_signal_->try_receive()) {
      close();
      return;
    }
    if (pty_output_) {
      while (out_.size() < kMaxQueuedOutput) {
        auto line = pty_output_->try_receive();
        if (!line) break;
        queue_line(std::move(*line));
      }
    }
    if (events_) {
      while (out_.size() < kMaxQueuedOutput) {
        auto event = events_->receive(core::Deadline::zero());
        if (!event) {
          if (event.error().kind == core::BroadcastError::Lagged) continue;
          break;
        }
        if (auto line = build_event_notification(*event)) queue_line(std::move(*line));
      }
    }
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    auth_timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    events_.reset();
    if (channel_ == ClientChannel::ClaudePty) core_->router->unregister(connection_id_);
    if (pty_output_) pty_output_->close();
    if (auto detach = core_->hooks.detach_connection) {
      core::blocking_pool().post([detach, id = connection_id_] { detach(id); });
    }
    core_->remove(shared_from_this());
  }

 private:
  std::size_t request_limit() const {
    if (!channel_) return 1;
    return *channel_ == ClientChannel::Control ? kMaxRequestsInFlight : 1;
  }
  std::size_t line_limit() const { return channel_ ? kMaxLineAfterAuth : kMaxLineBeforeAuth; }

  // Handles the lines that may run now, then reads more when there is room.
  void process() {
    // A client that does not read its answers stops being read from.
    while (!closed_ && !closing_ && !auth_wait_ && in_flight_ < request_limit() && out_.size() < kMaxQueuedOutput) {
      auto next = lines_.next_line(line_limit());
      if (!next) {
        refuse_long_line();
        return;
      }
      if (!*next) break;
      handle_line(std::move(**next));
    }
    if (closed_ || closing_) return;
    if (read_eof_) {
      // The peer is done sending: answer what is running, then end.
      if (in_flight_ == 0 && !auth_wait_) finish_after_writes();
      return;
    }
    if (!reading_ && !auth_wait_ && in_flight_ < request_limit() && out_.size() < kMaxQueuedOutput) read_more();
  }

  void read_more() {
    reading_ = true;
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](boost::system::error_code ec,
                                                                               std::size_t n) {
      self->reading_ = false;
      if (self->closed_) return;
      if (ec) {
        if (ec == asio::error::eof) {
          self->read_eof_ = true;
          self->process();
        } else {
          self->close();
        }
        return;
      }
      self->lines_.append(std::string_view(self->chunk_.data(), n));
      self->process();
    });
  }

  void refuse_long_line() {
    std::size_t cap = line_limit();
    json message = json::object();
    message["error"] = json{{"message", "request line longer than " + std::to_string(cap) + " bytes; closing"}};
    queue_line(protocol_line(message));
    finish_after_writes();
  }

  void handle_line(std::string raw) {
    if (!unicode::is_valid_utf8(raw)) {
      close();
      return;
    }
    auto text = core::trim(raw);
    if (text.empty()) return;
    auto parsed = types::parse_json_text(text);
    if (!parsed) return;
    json request = std::move(*parsed);
    auto id = parse_request_id(request);
    std::string method;
    json params;
    if (request.is_object()) {
      if (auto it = request.find("method"); it != request.end() && it->is_string()) method = it->get<std::string>();
      if (auto it = request.find("params"); it != request.end()) params = std::move(*it);
    }
    if (method == "auth") {
      handle_auth(id, params);
      return;
    }
    if (!channel_) return respond_error(id, "unauthorized");
    if (method.empty() && *channel_ == ClientChannel::Control) return respond_error(id, "missing method");
    if (!method_allowed_on(*channel_, method)) return respond_error(id, "method unavailable on daemon channel");
    dispatch(id, std::move(method), std::move(params));
  }

  void handle_auth(std::optional<std::uint64_t> id, const json& params) {
    if (channel_) return respond_error(id, "daemon channel already bound");
    auto token = parse_auth_token(params).value_or("");
    if (!crypto::constant_time_equal(token, core_->config.token)) {
      ++failed_auths_;
      auto delay = kAuthRetryDelay.get();
      for (int i = 1; i < failed_auths_ && delay < kAuthRetryDelayMax.get(); ++i) delay *= 2;
      delay = std::min(delay, kAuthRetryDelayMax.get());
      auth_wait_ = true;
      auth_timer_.expires_after(delay);
      auth_timer_.async_wait([self = shared_from_this(), id](boost::system::error_code) {
        self->auth_wait_ = false;
        if (self->closed_) return;
        self->respond_error(id, "invalid token");
        self->process();
      });
      return;
    }
    auto channel = parse_client_channel(params);
    if (!channel) return respond_error(id, channel.error());
    channel_ = *channel;
    if (*channel_ == ClientChannel::ClaudePty) {
      pty_output_ = core::Channel<std::string>::make(kTerminalOutputQueueCapacity);
      close_signal_ = core::Channel<CloseSignal>::make(1);
      std::weak_ptr<DaemonServer::Core> weak = core_;
      core_->router->register_route(connection_id_,
                                    ClaudePtyConnectionRoute{.output = pty_output_,
                                                             .close = close_signal_,
                                                             .wake = [weak] {
                                                               if (auto core = weak.lock()) core->schedule_pump();
                                                             }});
    } else {
      events_.emplace(core_->hub->subscribe());
    }
    respond(id, json{{"channel", std::string(channel_name(*channel_))}, {"ok", true}});
  }

  void dispatch(std::optional<std::uint64_t> id, std::string method, json params) {
    const auto* binding = core_->methods->find(method);
    if (!binding || binding->runner == MethodRunner::Inline) {
      MethodCall call{.method = method, .params = params, .connection_id = connection_id_};
      finish(id, handle_rpc_request(*core_->methods, call));
      return;
    }
    ++in_flight_;
    {
      std::lock_guard lock(core_->tasks_mutex);
      ++core_->pool_tasks;
    }
    auto& pool = binding->runner == MethodRunner::BlockingPool ? core::blocking_pool() : core::command_pool();
    auto task = [self = shared_from_this(), id, method = std::move(method), params = std::move(params)]() mutable {
      MethodCall call{.method = method, .params = params, .connection_id = self->connection_id_};
      auto result = handle_rpc_request(*self->core_->methods, call);
      asio::post(self->core_->io, [self, id, result = std::move(result)]() mutable {
        --self->in_flight_;
        self->finish(id, std::move(result));
        self->process();
      });
      // The connection goes before the count says this task is done: once it
      // reaches 0 the server may free the context the connection's timer
      // belongs to.
      auto core = self->core_;
      self.reset();
      std::lock_guard lock(core->tasks_mutex);
      --core->pool_tasks;
      core->tasks_done.notify_all();
    };
    if (!pool.post(std::move(task))) {
      --in_flight_;
      {
        std::lock_guard lock(core_->tasks_mutex);
        --core_->pool_tasks;
      }
      respond_error(id, "daemon is shutting down");
    }
  }

  void finish(std::optional<std::uint64_t> id, Result<MethodAnswer> result) {
    if (!result) return respond_error(id, result.error());
    // The result as its writer wrote it, so a client gets the bytes the page gets.
    if (id) queue_line(R"({"id":)" + std::to_string(*id) + R"(,"result":)" + result->text() + "}");
  }

  void respond(std::optional<std::uint64_t> id, const json& value) {
    if (!id) return;
    std::optional<std::string> line;
    try {
      line = build_result_response(id, value);
    } catch (const std::exception&) {
      line = build_error_response(id, "serialization failed");
    }
    if (line) queue_line(std::move(*line));
  }

  void respond_error(std::optional<std::uint64_t> id, std::string_view message) {
    if (auto line = build_error_response(id, message)) queue_line(std::move(*line));
  }

  void queue_line(std::string line) {
    if (closed_) return;
    out_ += line;
    out_ += '\n';
    write_more();
  }

  void write_more() {
    if (writing_ || out_.empty() || closed_) return;
    writing_ = true;
    writing_buf_.swap(out_);
    out_.clear();
    asio::async_write(socket_, asio::buffer(writing_buf_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        self->writing_ = false;
                        self->writing_buf_.clear();
                        if (self->closed_) return;
                        if (ec) {
                          self->close();
                          return;
                        }
                        // Room again: take notifications that waited.
                        self->pump();
                        if (self->out_.empty() && self->closing_) {
                          self->close();
                          return;
                        }
                        self->write_more();
                        self->process();
                      });
  }

  // Stops reading and ends once everything queued is written.
  void finish_after_writes() {
    closing_ = true;
    if (!writing_ && out_.empty()) close();
  }

  std::shared_ptr<DaemonServer::Core> core_;
  tcp::socket socket_;
  asio::steady_timer auth_timer_;
  std::string connection_id_;
  std::array<char, 8192> chunk_{};
  LineBuffer lines_;
  bool reading_ = false;
  bool read_eof_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool auth_wait_ = false;
  int failed_auths_ = 0;
  std::optional<ClientChannel> channel_;
  std::size_t in_flight_ = 0;
  std::string out_;
  std::string writing_buf_;
  bool writing_ = false;
  std::optional<core::Broadcast<DaemonEvent>::Receiver> events_;
  std::shared_ptr<core::Channel<std::string>> pty_output_;
  std::shared_ptr<core::Channel<CloseSignal>> close_signal_;
};

}  // namespace rpc_connection

void DaemonServer::Core::accept() {
  acceptor.async_accept([self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
    if (!self->acceptor.is_open()) return;
    if (!ec) {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(self, std::move(socket));
      self->connections.insert(connection);
      self->connection_total = self->connections.size();
      connection->start();
    }
    self->accept();
  });
}

void DaemonServer::Core::schedule_pump() {
  if (pump_scheduled.exchange(true)) return;
  asio::post(io, [self = shared_from_this()] {
    self->pump_scheduled = false;
    self->pump_all();
  });
}

void DaemonServer::Core::pump_all() {
  auto copy = connections;
  for (const auto& connection : copy) connection->pump();
}

void DaemonServer::Core::remove(const std::shared_ptr<Connection>& connection) {
  connections.erase(connection);
  connection_total = connections.size();
}

DaemonServer::DaemonServer(DaemonConfig config, std::shared_ptr<const MethodBindings> methods,
                           std::shared_ptr<DaemonEventHub> hub, std::shared_ptr<ClaudePtyConnectionRouter> router,
                           ServerHooks hooks)
    : core_(std::make_shared<Core>()) {
  core_->config = std::move(config);
  core_->methods = std::move(methods);
  core_->hub = std::move(hub);
  core_->router = std::move(router);
  core_->hooks = std::move(hooks);
  std::weak_ptr<Core> weak = core_;
  core_->hub->set_waker([weak] {
    if (auto core = weak.lock()) core->schedule_pump();
  });
}

DaemonServer::~DaemonServer() {
  stop();
  core_->hub->set_waker(nullptr);
  {
    std::unique_lock lock(core_->tasks_mutex);
    bool idle = core::wait_until(lock, core_->tasks_done, core::Deadline::after(kDispatcherDrainTime),
                                 [&] { return core_->pool_tasks == 0; });
    // A handler still runs and will post its answer: what it holds keeps the
    // context alive, so nothing is freed under it.
    if (!idle) return;
  }
  // Completions that arrived after the stop, then the handlers that still
  // hold connections.
  core_->io.restart();
  core_->io.poll();
  core_->acceptor_holder.reset();
  core_->io_owner.reset();
}

Status DaemonServer::bind() {
  const std::string& address = core_->config.listen;
  auto fail = [&](const std::string& why) { return Err("failed to bind " + address + ": " + why); };
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return fail("invalid socket address syntax");
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return fail(ec.message());
  unsigned port = static_cast<unsigned>(std::stoul(address.substr(colon + 1)));
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto& acceptor = core_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail(ec.message());
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ip.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    return fail(ec.message());
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return fail(ec.message());
  }
  core_->bound_port = acceptor.local_endpoint().port();
  core_->accept();
  return {};
}

std::uint16_t DaemonServer::port() const { return core_->bound_port; }

void DaemonServer::run() {
  core_->running = true;
  auto guard = asio::make_work_guard(core_->io);
  core_->io.run();
  core_->running = false;
}

void DaemonServer::start() {
  core_->running = true;
  core_->thread = std::thread([core = core_] {
    auto guard = asio::make_work_guard(core->io);
    core->io.run();
    core->running = false;
  });
}

void DaemonServer::stop() {
  auto shutdown = [core = core_] {
    boost::system::error_code ignored;
    core->acceptor.close(ignored);
    auto copy = core->connections;
    for (const auto& connection : copy) connection->close();
    core->io.stop();
  };
  if (core_->running) {
    asio::post(core_->io, shutdown);
  } else if (!core_->io.stopped()) {
    shutdown();
  }
  if (core_->thread.joinable()) {
    if (core_->thread.get_id() == std::this_thread::get_id())
      core_->thread.detach();
    else
      core_->thread.join();
  }
}

std::size_t DaemonServer::connection_count() const { return core_->connection_total; }

}  // namespace tolvex::daemon
