#include "bin/tolvex_daemon/server/rpc_connection.h"

#include <algorithm>
#include <utility>

#include "core/fd.h"
#include "core/log.h"

namespace tolvex::daemon::rpc_connection {

void Connection::start() {
  deadline_timer_.expires_after(kAuthDeadline.get());
  deadline_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->channel_) return;
    self->refuse(Refusal::AuthDeadline, "no auth in time; closing");
  });
  process();
}

bool Connection::has_sent_something() {
  if (lines_.buffered() > 0) return true;
  if (socket_.is_local()) return false;
  boost::system::error_code ec;
  return socket_.tcp().available(ec) > 0 && !ec;
}

void Connection::pump() {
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

void Connection::refuse(Refusal why, std::string_view message) {
  if (closed_) return;
  core_->peers.note_refusal(peer_, why);
  if (!writing_ && out_.empty()) {
    json notice = json::object();
    notice["error"] = json{{"message", std::string(message)}};
    socket_.write_now(protocol_line(notice) + "\n");
  }
  close();
}

void Connection::close() {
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

void Connection::note_lag(std::uint64_t missed) {
  if (lagging_) return;
  lagging_ = true;
  log::warn("[daemon] connection {} ({}) fell behind: {} notification(s) skipped", connection_id_, peer_, missed);
}

std::size_t Connection::request_limit() const {
  if (!channel_) return 1;
  return *channel_ == ClientChannel::Control ? kMaxRequestsInFlight : 1;
}

bool Connection::may_take_line() const {
  return !closed_ && !closing_ && !auth_wait_ && !working_out_ && in_flight_ < request_limit() &&
         out_.size() < output_limit();
}

void Connection::process() {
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

void Connection::read_more() {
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

void Connection::refuse_long_line() {
  std::size_t cap = line_limit();
  if (!channel_) core_->peers.note_refusal(peer_, Refusal::LongLine);
  json message = json::object();
  message["error"] = json{{"message", "request line longer than " + std::to_string(cap) + " bytes; closing"}};
  queue_line(protocol_line(message));
  finish_after_writes();
}

void Connection::handle_line(std::string raw) {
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

void Connection::act(RequestStep step) {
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

void Connection::handle_auth(std::optional<std::uint64_t> id, const json& params) {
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
  } else if (notifications_) {
    events_.emplace(core_->hub->subscribe());
  }
  respond(id, json{{"channel", std::string(channel_name(*channel_))}, {"ok", true}});
}

void Connection::hold_invalid_token_answer(std::optional<std::uint64_t> id) {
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

void Connection::run(std::optional<std::uint64_t> id, std::string method, json params, MethodRunner runner) {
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

void Connection::finish(std::optional<std::uint64_t> id, const Result<MethodAnswer>& result) {
  if (auto line = outcome_line(id, result)) queue_line(std::move(*line));
}

void Connection::respond(std::optional<std::uint64_t> id, const json& value) {
  if (auto line = outcome_line(id, Result<json>(value))) queue_line(std::move(*line));
}

void Connection::respond_error(std::optional<std::uint64_t> id, std::string_view message) {
  if (auto line = build_error_response(id, message)) queue_line(std::move(*line));
}

void Connection::queue_line(std::string_view line) {
  if (closed_) return;
  out_ += line;
  out_ += '\n';
  write_more();
}

void Connection::queue_line(std::string&& line) {
  if (closed_) return;
  if (!out_.empty()) return queue_line(std::string_view(line));
  out_ = std::move(line);
  out_ += '\n';
  write_more();
}

void Connection::write_more() {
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

void Connection::finish_after_writes() {
  closing_ = true;
  if (!writing_ && out_.empty()) close();
}

}  // namespace tolvex::daemon::rpc_connection
