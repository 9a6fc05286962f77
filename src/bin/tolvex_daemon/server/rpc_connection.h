#pragma once
// One client of the daemon server: its lines read and framed, "auth", the
// methods run on their pools, answers and notifications written back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/request_line.h"
#include "bin/tolvex_daemon/server/rpc_server_core.h"
#include "core/channel.h"
#include "core/crypto.h"
#include "core/executor.h"

namespace tolvex::daemon::rpc_connection {

using nlohmann::json;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<DaemonServer::Core> core, ByteStream stream, std::string peer,
             bool notifications = true)
      : core_(std::move(core)), socket_(std::move(stream)), auth_timer_(core_->io), deadline_timer_(core_->io),
        peer_(std::move(peer)), connection_id_(crypto::uuid_v4()), notifications_(notifications) {}

  void start();

  // Its place among the connections without "auth" (older is lower).
  std::uint64_t serial() const { return serial_; }
  bool is_local() const { return socket_.is_local(); }
  // Whether the peer has sent bytes not yet handled (its "auth", maybe).
  bool has_sent_something();
  void renumber(std::uint64_t serial) { serial_ = serial; }

  // Moves waiting notifications and terminal output to the writer, and ends
  // the connection when the router asked for it.
  void pump();

  // Ends the connection at once with a last error line, written only if it
  // goes out without waiting (a peer that does not read gets no say in when
  // the connection ends).
  void refuse(Refusal why, std::string_view message);

  void close();

 private:
  // A client that reads slower than the events come skips the oldest; said
  // once each time it falls behind, not per event.
  void note_lag(std::uint64_t missed);

  std::size_t request_limit() const;
  std::size_t line_limit() const { return channel_ ? kMaxLineAfterAuth : kMaxLineBeforeAuth; }
  std::size_t output_limit() const { return channel_ ? kMaxQueuedOutput : kMaxQueuedOutputBeforeAuth; }
  // Whether the next line may be taken: not while "auth" or a large line is
  // being settled, nor while too much waits to be run or written (a client
  // that does not read its answers stops being read from).
  bool may_take_line() const;

  // Handles the lines that may run now, then reads more when there is room.
  void process();

  void read_more();

  void refuse_long_line();

  void handle_line(std::string raw);

  void act(RequestStep step);

  void handle_auth(std::optional<std::uint64_t> id, const json& params);

  // The answer waits out the address's back-off, and the connection reads
  // nothing meanwhile. Its token has been checked, so it leaves those waiting
  // to present one: it neither counts toward their cap nor is closed by it.
  void hold_invalid_token_answer(std::optional<std::uint64_t> id);

  // The request keeps its in-flight slot until it is answered, on the pool
  // or later, from whichever thread finishes a handler's work.
  void run(std::optional<std::uint64_t> id, std::string method, json params, MethodRunner runner);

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

  void finish(std::optional<std::uint64_t> id, const Result<MethodAnswer>& result);

  void respond(std::optional<std::uint64_t> id, const json& value);

  void respond_error(std::optional<std::uint64_t> id, std::string_view message);

  void queue_line(std::string_view line);
  // A line of its own moves in whole when nothing else waits, so a large
  // answer is not copied again.
  void queue_line(std::string&& line);

  void write_more();

  // Stops reading and ends once everything queued is written.
  void finish_after_writes();

  std::shared_ptr<DaemonServer::Core> core_;
  ByteStream socket_;
  asio::steady_timer auth_timer_;
  asio::steady_timer deadline_timer_;  // the time left to authenticate
  std::uint64_t serial_ = 0;
  std::string peer_;
  std::string connection_id_;
  bool notifications_ = true;  // false: a link for calls only, never subscribed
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

}  // namespace tolvex::daemon::rpc_connection
