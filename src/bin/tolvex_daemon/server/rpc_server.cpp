/*
 * Accepts TCP clients and in-process links, keeps their number within the caps, and starts and
 * stops the loop that serves them. Both kinds pass through the same admit(), which makes room,
 * registers the connection as waiting for "auth" and starts it. The connections set keeps them
 * alive, while the two maps hold weak references by age to choose who is closed first. This state
 * belongs to the socket thread, so stop() posts its work there while the loop runs.
 */
#include "bin/tolvex_daemon/server/rpc_server.h"

#include <algorithm>
#include <utility>

#include "bin/tolvex_daemon/server/rpc_connection.h"
#include "core/fd.h"
#include "core/log.h"

namespace tolvex::daemon {

using nlohmann::json;

// One accept is outstanding at a time: the handler starts the next itself, or leaves that to
// resume_accept() after a failure.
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

// Called by the timer and by remove(); accept_paused lets just the first of them start an accept,
// so two never run side by side.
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

void DaemonServer::Core::admit(ByteStream stream, std::string peer, bool notifications) {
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
    // Each success takes an entry out of one of the maps, so the loop ends even if a closed
    // connection leaves the set later.
    if (close_oldest(answer_held, Refusal::TooManyConnections, kFull) ||
        close_oldest(awaiting_auth, Refusal::TooManyConnections, kFull))
      continue;
    peers.note_refusal(peer, Refusal::TooManyConnections);
    stream.close();
    return;
  }
  auto connection =
      std::make_shared<Connection>(shared_from_this(), std::move(stream), std::move(peer), notifications);
  connections.insert(connection);
  if (local) ++local_links;
  await_auth(connection);
  connection->start();
}

void DaemonServer::Core::await_auth(const std::shared_ptr<Connection>& connection) {
  // The serial is the key in both maps, so the old entry has to go before renumber() changes it.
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
  // The newcomer is already in the map and counted, hence ">": with a cap of 16 the 17th closes
  // one. It is a candidate itself.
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
  // Dropped first, because the loop below uses lock() without a null check.
  std::erase_if(from, [](const auto& entry) { return entry.second.expired(); });
  auto candidate = from.end();
  for (auto it = from.begin(); it != from.end(); ++it) {
    auto connection = it->second.lock();
    if (connection->is_local() != local) continue;
    // The map runs from oldest to newest. If serial 3 has sent something and 5 and 7 have not, 3
    // is noted, then 5 replaces it; had all three sent something, 3 would stay.
    if (candidate == from.end()) candidate = it;
    // One that has said nothing yet goes before one whose token may be right.
    if (!connection->has_sent_something()) {
      candidate = it;
      break;
    }
  }
  if (candidate == from.end()) return false;
  auto chosen = candidate->second.lock();
  // Erased before refuse(), so that a remove() reached from there cannot invalidate the iterator.
  from.erase(candidate);
  chosen->refuse(why, message);
  return true;
}

void DaemonServer::Core::schedule_pump() {
  if (pump_scheduled.exchange(true)) return;
  asio::post(io, [self = shared_from_this()] {
    // Cleared before pumping: an event that arrives during the pump then posts another one instead
    // of being left waiting.
    self->pump_scheduled = false;
    self->pump_all();
  });
}

void DaemonServer::Core::pump_all() {
  // A copy, since a connection that ended while pumped would change the set through remove().
  auto copy = connections;
  for (const auto& connection : copy) connection->pump();
}

void DaemonServer::Core::remove(const std::shared_ptr<Connection>& connection) {
  // erase() tells whether it was still in the set, so a second remove() does not lower local_links
  // again.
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
  // The core owns the hub, so a waker with a strong reference would make a cycle that keeps both
  // alive.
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
  // Both refer to the context and must be destroyed before it.
  core_->acceptor_holder.reset();
  core_->accept_retry_holder.reset();
  {
    // Under the mutex, post() either queues before the context goes or sees the flag and drops its
    // handler.
    std::lock_guard lock(core_->post_mutex);
    core_->io_open = false;
  }
  // Destroys the handlers still queued, and with them the references to the core that they hold.
  core_->io_owner.reset();
}

Status DaemonServer::bind() {
  const std::string& address = core_->config.listen;
  auto fail = [&](const std::string& why) { return Err("failed to bind " + address + ": " + why); };
  // The last colon splits host and port: "[::1]:8080" gives "[::1]", then "::1". The host must be
  // an address literal, as make_address() resolves no names.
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
  // Set before the thread exists, so that a stop() right after start() posts its work rather than
  // touching the connections from the caller's thread.
  core_->running = true;
  core_->thread = std::thread([core = core_] {
    auto guard = asio::make_work_guard(core->io);
    core->io.run();
    core->running = false;
  });
}

// A context already stopped is left alone, so a repeated stop() closes nothing twice. For a server
// in run() there is no thread to join, and stop() returns without waiting for the loop.
void DaemonServer::stop() {
  auto shutdown = [core = core_] {
    boost::system::error_code ignored;
    core->acceptor.close(ignored);
    core->accept_retry.cancel();
    auto copy = core->connections;
    for (const auto& connection : copy) connection->close();
    // Last, so that the closing is done before the loop ends.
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

// The weak reference lets the opener outlive the server. The caller gets its end even when admit()
// refuses the link; the other end is then closed.
LocalLinkOpener DaemonServer::local_link_opener(LinkUse use) {
  return [weak = std::weak_ptr(core_), use]() -> std::shared_ptr<LocalStreamEnd> {
    auto core = weak.lock();
    if (!core || !core->acceptor.is_open()) return nullptr;
    auto [ours, theirs] = make_local_stream(core->io);
    core->admit(ByteStream(core->io, std::move(theirs)), std::string(kLocalLinkPeer),
                /*notifications=*/use == LinkUse::CallsAndNotifications);
    return ours;
  };
}

}  // namespace tolvex::daemon
