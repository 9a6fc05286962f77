#include "bin/tolvex_daemon/server/rpc_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/local_stream.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/request_line.h"
#include "core/channel.h"
#include "core/crypto.h"
#include "core/executor.h"
#include "core/fd.h"
#include "core/log.h"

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
// In-process links are the web service's: a page reads late (a browser takes
// each message as a task of its own) and gets this much before it skips any;
// a page that reads nothing at all is ended by its relay's idle limit.
constexpr std::size_t kMaxQueuedOutputLocal = 64 * 1024 * 1024;
// A write buffer larger than this is freed once written, not kept.
constexpr std::size_t kKeptWriteCapacity = 1024 * 1024;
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
  // before the rest; the acceptor and the timer go first.
  std::unique_ptr<asio::io_context> io_owner = std::make_unique<asio::io_context>(1);
  asio::io_context& io = *io_owner;
  std::optional<tcp::acceptor> acceptor_holder{std::in_place, io};
  tcp::acceptor& acceptor = *acceptor_holder;
  std::optional<asio::steady_timer> accept_retry_holder{std::in_place, io};
  asio::steady_timer& accept_retry = *accept_retry_holder;
  bool accept_paused = false;   // socket thread only
  bool accept_failing = false;  // logged until an accept succeeds again
  std::thread thread;
  std::atomic<bool> running{false};
  // Handlers running on the pools; the destructor waits for them.
  std::mutex tasks_mutex;
  std::condition_variable tasks_done;
  std::size_t pool_tasks = 0;
  std::atomic<bool> pump_scheduled{false};
  // Socket thread only: the connections; by age, those waiting for "auth"
  // and those whose wrong token's answer is held; and what is known of each
  // peer address.
  std::set<std::shared_ptr<Connection>> connections;
  std::map<std::uint64_t, std::weak_ptr<Connection>> awaiting_auth;
  std::map<std::uint64_t, std::weak_ptr<Connection>> answer_held;
  std::uint64_t accepted = 0;
  PeerGuard peers;
  std::atomic<std::size_t> connection_total{0};
  std::atomic<std::size_t> held_total{0};
  std::uint16_t bound_port = 0;

  // Answers that come later reach the socket thread through here; once the
  // server has freed its context they are dropped.
  std::mutex post_mutex;
  bool io_open = true;  // under post_mutex
  template <class Handler>
  void post(Handler handler) {
    std::lock_guard lock(post_mutex);
    if (io_open) asio::post(io, std::move(handler));
  }

  void accept();
  void admit(tcp::socket socket);
  void admit(ByteStream stream, std::string peer);
  void pause_accept(const boost::system::error_code& ec);
  void resume_accept();
  void pump_all();
  void schedule_pump();
  void remove(const std::shared_ptr<Connection>& connection);
  // Joins those waiting for "auth" as the newest, closing the oldest past
  // their cap.
  void await_auth(const std::shared_ptr<Connection>& connection);
  void hold_answer(const std::shared_ptr<Connection>& connection);
  // Refuses the oldest TCP (or, with `local`, in-process) connection of
  // `from`, sparing those that have sent something while another is left;
  // false when it has none.
  bool close_oldest(std::map<std::uint64_t, std::weak_ptr<Connection>>& from, Refusal why, std::string_view message,
                    bool local = false);
  std::size_t local_links = 0;  // socket thread only
  void count();  // the figures other threads read
};

namespace rpc_connection {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<DaemonServer::Core> core, ByteStream stream, std::string peer)
      : core_(std::move(core)), socket_(std::move(stream)), auth_timer_(core_->io), deadline_timer_(core_->io),
        peer_(std::move(peer)), connection_id_(crypto::uuid_v4()) {}

  void start() {
    deadline_timer_.expires_after(kAuthDeadline.get());
    deadline_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->channel_) return;
      self->refuse(Refusal::AuthDeadline, "no auth in time; closing");
    });
    process();
  }

  // Its place among the connections without "auth" (older is lower).
  std::uint64_t serial() const { return serial_; }
  bool is_local() const { return socket_.is_local(); }
  // Whether the peer has sent bytes not yet handled (its "auth", maybe).
  bool has_sent_something() {
    if (lines_.buffered() > 0) return true;
    if (socket_.is_local()) return false;
    boost::system::error_code ec;
    return socket_.tcp().available(ec) > 0 && !ec;
  }
  void renumber(std::uint64_t serial) { serial_ = serial; }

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
      const std::size_t limit = socket_.is_local() ? kMaxQueuedOutputLocal : kMaxQueuedOutput;
      while (out_.size() < limit) {
        auto event = events_->receive(core::Deadline::zero());
        if (!event) {
          if (event.error().kind == core::BroadcastError::Lagged) {
            note_lag(event.error().missed);
            continue;
          }
          // Caught up: a later fall behind is a new episode.
          lagging_ = false;
          break;
        }
        if (*event) queue_line(**event);
      }
    }
  }

  // Ends the connection at once with a last error line, written only if it
  // goes out without waiting (a peer that does not read gets no say in when
  // the connection ends).
  void refuse(Refusal why, std::string_view message) {
    if (closed_) return;
    core_->peers.note_refusal(peer_, why);
    if (!writing_ && out_.empty()) {
      json notice = json::object();
      notice["error"] = json{{"message", std::string(message)}};
      socket_.write_now(protocol_line(notice) + "\n");
    }
    close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    auth_timer_.cancel();
    deadline_timer_.cancel();
    socket_.close();
    events_.reset();
    if (channel_ == ClientChannel::ClaudePty) core_->router->unregister(connection_id_);
    if (pty_output_) pty_output_->close();
    if (auto detach = core_->hooks.detach_connection) {
      core::blocking_pool().post([detach, id = connection_id_] { detach(id); });
    }
    core_->remove(shared_from_this());
  }

 private:
  // A client that reads slower than the events come skips the oldest; said
  // once each time it falls behind, not per event.
  void note_lag(std::uint64_t missed) {
    if (lagging_) return;
    lagging_ = true;
    log::warn("[daemon] connection {} ({}) fell behind: {} notification(s) skipped", connection_id_, peer_, missed);
  }

  std::size_t request_limit() const {
    if (!channel_) return 1;
    return *channel_ == ClientChannel::Control ? kMaxRequestsInFlight : 1;
  }
  std::size_t line_limit() const { return channel_ ? kMaxLineAfterAuth : kMaxLineBeforeAuth; }
  std::size_t output_limit() const { return channel_ ? kMaxQueuedOutput : kMaxQueuedOutputBeforeAuth; }
  // Whether the next line may be taken: not while "auth" or a large line is
  // being settled, nor while too much waits to be run or written (a client
  // that does not read its answers stops being read from).
  bool may_take_line() const {
    return !closed_ && !closing_ && !auth_wait_ && !working_out_ && in_flight_ < request_limit() &&
           out_.size() < output_limit();
  }

  // Handles the lines that may run now, then reads more when there is room.
  void process() {
    while (may_take_line()) {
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
      if (in_flight_ == 0 && !auth_wait_ && !working_out_) finish_after_writes();
      return;
    }
    if (!reading_ && may_take_line()) read_more();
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
    if (!channel_) core_->peers.note_refusal(peer_, Refusal::LongLine);
    json message = json::object();
    message["error"] = json{{"message", "request line longer than " + std::to_string(cap) + " bytes; closing"}};
    queue_line(protocol_line(message));
    finish_after_writes();
  }

  void handle_line(std::string raw) {
    if (raw.size() <= kLargeRequestLine) {
      act(work_out_request(std::move(raw), channel_, *core_->methods, connection_id_));
      return;
    }
    // Parsing a large line takes long: other connections go on meanwhile, and
    // this one takes no further line until it is settled, so answers keep
    // their order.
    working_out_ = true;
    auto posted = run_on_pool(core::command_pool(), [self = shared_from_this(), raw = std::move(raw),
                                                     channel = channel_]() mutable {
      auto step = std::make_shared<RequestStep>(
          work_out_request(std::move(raw), channel, *self->core_->methods, self->connection_id_));
      return [self, step] {
        self->working_out_ = false;
        if (self->closed_) return;
        self->act(std::move(*step));
        self->process();
      };
    });
    if (!posted) {
      working_out_ = false;
      close();
    }
  }

  void act(RequestStep step) {
    using Kind = RequestStep::Kind;
    switch (step.kind) {
      case Kind::Nothing: return;
      case Kind::Close: close(); return;
      case Kind::Answer:
        if (!channel_) core_->peers.note_refusal(peer_, Refusal::RequestBeforeAuth);
        queue_line(std::move(step.answer));
        return;
      case Kind::Auth: handle_auth(step.id, *step.params); return;
      case Kind::Run: run(step.id, std::move(step.method), std::move(*step.params), step.runner); return;
    }
  }

  void handle_auth(std::optional<std::uint64_t> id, const json& params) {
    if (channel_) return respond_error(id, "daemon channel already bound");
    // Checked at once whatever the address's failures: only the answer to a
    // wrong token waits, so guessers sharing the address keep no client out.
    auto token = parse_auth_token(params).value_or("");
    if (!crypto::constant_time_equal(token, core_->config.token)) return hold_invalid_token_answer(id);
    auto channel = parse_client_channel(params);
    if (!channel) return respond_error(id, channel.error());
    channel_ = *channel;
    deadline_timer_.cancel();
    core_->awaiting_auth.erase(serial_);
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

  // The answer waits out the address's back-off, and the connection reads
  // nothing meanwhile. Its token has been checked, so it leaves those waiting
  // to present one: it neither counts toward their cap nor is closed by it.
  void hold_invalid_token_answer(std::optional<std::uint64_t> id) {
    core_->peers.note_refusal(peer_, Refusal::InvalidToken);
    auto answer_at = core_->peers.auth_failed(peer_, std::chrono::steady_clock::now());
    core_->hold_answer(shared_from_this());
    auth_wait_ = true;
    auth_timer_.expires_at(answer_at);
    auth_timer_.async_wait([self = shared_from_this(), id](boost::system::error_code) {
      self->auth_wait_ = false;
      if (self->closed_) return;
      self->respond_error(id, "invalid token");
      // It may try again, as a newcomer among those waiting for "auth".
      self->core_->await_auth(self);
      self->process();
    });
  }

  // The request keeps its in-flight slot until it is answered, on the pool
  // or later, from whichever thread finishes a handler's work.
  void run(std::optional<std::uint64_t> id, std::string method, json params, MethodRunner runner) {
    ++in_flight_;
    // Weak: whoever finishes the work must not end up holding the last
    // reference to a connection (its timers belong to the socket thread).
    command_registry::Reply reply([weak = weak_from_this(), server = std::weak_ptr(core_),
                                   id](command_registry::CommandAnswer answer) {
      auto core = server.lock();
      if (!core) return;
      auto result = std::make_shared<Result<MethodAnswer>>(std::move(answer));
      core->post([weak, id, result] {
        auto self = weak.lock();
        if (!self) return;
        --self->in_flight_;
        self->finish(id, *result);
        self->process();
      });
    });
    auto& pool = runner == MethodRunner::BlockingPool ? core::blocking_pool() : core::command_pool();
    auto posted = run_on_pool(pool, [self = shared_from_this(), method = std::move(method), params = std::move(params),
                                     reply]() mutable {
      MethodCall call{.method = method, .params = params, .connection_id = self->connection_id_};
      serve_rpc_request(*self->core_->methods, call, std::move(reply));
    });
    if (!posted) reply(Err("daemon is shutting down"));
  }

  // Runs `work` on `pool`, then what it returns (if anything) on the socket
  // thread; false when the pool takes no more work.
  template <class Work>
  bool run_on_pool(core::ThreadPool& pool, Work work) {
    {
      std::lock_guard lock(core_->tasks_mutex);
      ++core_->pool_tasks;
    }
    auto task = [self = shared_from_this(), work = std::optional<Work>(std::move(work))]() mutable {
      if constexpr (std::is_void_v<decltype((*work)())>)
        (*work)();
      else
        asio::post(self->core_->io, (*work)());
      // The connection (here and in the work) goes before the count says this
      // task is done: once it reaches 0 the server may free the context the
      // connection's timers belong to.
      auto core = self->core_;
      work.reset();
      self.reset();
      std::lock_guard lock(core->tasks_mutex);
      --core->pool_tasks;
      core->tasks_done.notify_all();
    };
    if (pool.post(std::move(task))) return true;
    std::lock_guard lock(core_->tasks_mutex);
    --core_->pool_tasks;
    return false;
  }

  void finish(std::optional<std::uint64_t> id, const Result<MethodAnswer>& result) {
    if (auto line = outcome_line(id, result)) queue_line(std::move(*line));
  }

  void respond(std::optional<std::uint64_t> id, const json& value) {
    if (auto line = outcome_line(id, Result<json>(value))) queue_line(std::move(*line));
  }

  void respond_error(std::optional<std::uint64_t> id, std::string_view message) {
    if (auto line = build_error_response(id, message)) queue_line(std::move(*line));
  }

  void queue_line(std::string_view line) {
    if (closed_) return;
    out_ += line;
    out_ += '\n';
    write_more();
  }
  // A line of its own moves in whole when nothing else waits, so a large
  // answer is not copied again.
  void queue_line(std::string&& line) {
    if (closed_) return;
    if (!out_.empty()) return queue_line(std::string_view(line));
    out_ = std::move(line);
    out_ += '\n';
    write_more();
  }

  void write_more() {
    if (writing_ || out_.empty() || closed_) return;
    writing_ = true;
    writing_buf_.swap(out_);
    out_.clear();
    socket_.async_write(asio::buffer(writing_buf_),
                        [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                          self->writing_ = false;
                          if (self->writing_buf_.capacity() > kKeptWriteCapacity)
                            std::string().swap(self->writing_buf_);
                          else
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
  ByteStream socket_;
  asio::steady_timer auth_timer_;
  asio::steady_timer deadline_timer_;  // the time left to authenticate
  std::uint64_t serial_ = 0;
  std::string peer_;
  std::string connection_id_;
  std::array<char, 8192> chunk_{};
  LineBuffer lines_;
  bool reading_ = false;
  bool read_eof_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool auth_wait_ = false;
  bool working_out_ = false;  // a large line is being worked out on the pool
  std::optional<ClientChannel> channel_;
  std::size_t in_flight_ = 0;
  std::string out_;
  std::string writing_buf_;
  bool writing_ = false;
  std::optional<core::Broadcast<EventLine>::Receiver> events_;
  bool lagging_ = false;  // skipped events since the receiver last caught up
  std::shared_ptr<core::Channel<std::string>> pty_output_;
  std::shared_ptr<core::Channel<CloseSignal>> close_signal_;
};

}  // namespace rpc_connection

void DaemonServer::Core::accept() {
  acceptor.async_accept([self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
    if (!self->acceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (ec && ec != asio::error::connection_aborted) {
      // Out of descriptors or memory: retrying at once would spin.
      self->pause_accept(ec);
      return;
    }
    if (!ec) {
      core::set_cloexec(socket.native_handle());
      self->accept_failing = false;
      self->admit(std::move(socket));
    }
    self->accept();
  });
}

void DaemonServer::Core::pause_accept(const boost::system::error_code& ec) {
  if (!accept_failing) log::warn("[daemon] accepting paused: {}", ec.message());
  accept_failing = true;
  accept_paused = true;
  accept_retry.expires_after(kAcceptRetryDelay.get());
  accept_retry.async_wait([self = shared_from_this()](boost::system::error_code wait_ec) {
    if (!wait_ec) self->resume_accept();
  });
}

void DaemonServer::Core::resume_accept() {
  if (!accept_paused || !acceptor.is_open()) return;
  accept_paused = false;
  accept_retry.cancel();
  accept();
}

void DaemonServer::Core::admit(tcp::socket socket) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  std::string peer = ec ? std::string("unknown") : endpoint.address().to_string();
  socket.set_option(tcp::no_delay(true), ec);
  admit(ByteStream(std::move(socket)), std::move(peer));
}

void DaemonServer::Core::admit(ByteStream stream, std::string peer) {
  const bool local = stream.is_local();
  if (local && local_links >= kMaxLocalLinks) {
    peers.note_refusal(peer, Refusal::TooManyConnections);
    stream.close();
    return;
  }
  // Room first from the wrong tokens whose answers are held, then from those
  // waiting longest for "auth".
  while (!local && connections.size() - local_links >= kMaxConnections) {
    constexpr std::string_view kFull = "too many connections; closing";
    if (close_oldest(answer_held, Refusal::TooManyConnections, kFull) ||
        close_oldest(awaiting_auth, Refusal::TooManyConnections, kFull))
      continue;
    peers.note_refusal(peer, Refusal::TooManyConnections);
    stream.close();
    return;
  }
  auto connection = std::make_shared<Connection>(shared_from_this(), std::move(stream), std::move(peer));
  connections.insert(connection);
  if (local) ++local_links;
  await_auth(connection);
  connection->start();
}

void DaemonServer::Core::await_auth(const std::shared_ptr<Connection>& connection) {
  answer_held.erase(connection->serial());
  connection->renumber(++accepted);
  awaiting_auth.emplace(connection->serial(), connection);
  count();
  const bool local = connection->is_local();
  auto waiting = [&] {
    return static_cast<std::size_t>(std::ranges::count_if(awaiting_auth, [&](const auto& entry) {
      auto c = entry.second.lock();
      return c && c->is_local() == local;
    }));
  };
  while (waiting() > kMaxConnectionsAwaitingAuth &&
         close_oldest(awaiting_auth, Refusal::TooManyAwaitingAuth, "too many connections waiting for auth; closing",
                      local)) {
  }
}

void DaemonServer::Core::hold_answer(const std::shared_ptr<Connection>& connection) {
  awaiting_auth.erase(connection->serial());
  answer_held.emplace(connection->serial(), connection);
  count();
}

void DaemonServer::Core::count() {
  connection_total = connections.size();
  held_total = answer_held.size();
}

bool DaemonServer::Core::close_oldest(std::map<std::uint64_t, std::weak_ptr<Connection>>& from, Refusal why,
                                      std::string_view message, bool local) {
  std::erase_if(from, [](const auto& entry) { return entry.second.expired(); });
  auto candidate = from.end();
  for (auto it = from.begin(); it != from.end(); ++it) {
    auto connection = it->second.lock();
    if (connection->is_local() != local) continue;
    if (candidate == from.end()) candidate = it;
    // One that has said nothing yet goes before one whose token may be right.
    if (!connection->has_sent_something()) {
      candidate = it;
      break;
    }
  }
  if (candidate == from.end()) return false;
  auto chosen = candidate->second.lock();
  from.erase(candidate);
  chosen->refuse(why, message);
  return true;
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
  if (connections.erase(connection) && connection->is_local() && local_links > 0) --local_links;
  awaiting_auth.erase(connection->serial());
  answer_held.erase(connection->serial());
  count();
  // A descriptor is free again.
  if (accept_paused) resume_accept();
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
  core_->accept_retry_holder.reset();
  {
    std::lock_guard lock(core_->post_mutex);
    core_->io_open = false;
  }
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
  core::set_cloexec(acceptor.native_handle());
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
    core->accept_retry.cancel();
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
std::size_t DaemonServer::answers_held() const { return core_->held_total; }
asio::io_context& DaemonServer::io_context() { return core_->io; }

LocalLinkOpener DaemonServer::local_link_opener() {
  return [weak = std::weak_ptr(core_)]() -> std::shared_ptr<LocalStreamEnd> {
    auto core = weak.lock();
    if (!core || !core->acceptor.is_open()) return nullptr;
    auto [ours, theirs] = make_local_stream(core->io);
    core->admit(ByteStream(core->io, std::move(theirs)), std::string(kLocalLinkPeer));
    return ours;
  };
}

}  // namespace tolvex::daemon
