#pragma once
// The daemon server's insides, shared by the server itself (rpc_server.cpp:
// accepting, the connection caps, start and stop) and its connections
// (rpc_connection.cpp). Not for other modules.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/local_stream.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"

namespace tolvex::daemon {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Notifications are taken from the broadcast only while less than this waits
// to be written; a client that reads slower falls behind and skips events.
inline constexpr std::size_t kMaxQueuedOutput = 4 * 1024 * 1024;
// In-process links are the web service's: a page reads late (a browser takes
// each message as a task of its own) and gets this much before it skips any;
// a page that reads nothing at all is ended by its relay's idle limit.
inline constexpr std::size_t kMaxQueuedOutputLocal = 64 * 1024 * 1024;
// A write buffer larger than this is freed once written, not kept.
inline constexpr std::size_t kKeptWriteCapacity = 1024 * 1024;
// How long a server that is going away waits for handlers still running.
inline constexpr auto kDispatcherDrainTime = std::chrono::seconds(10);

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
  void admit(ByteStream stream, std::string peer, bool notifications = true);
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

}  // namespace tolvex::daemon
