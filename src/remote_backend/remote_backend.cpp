/*
 * Carries JSON calls and notifications over one authenticated TCP connection, one JSON object per
 * line. A caller registers a one-shot sender under a fresh id, queues its line to the link's
 * socket thread and waits on its own thread; the socket thread finds the sender by the reply's id,
 * or emits a listed notification to the front end. The map of waiting calls is shared under its
 * mutex, while the read and write buffers belong to the socket thread. Connecting comes first,
 * then starting the thread, then "auth", and only then is the connection put into the shared
 * state.
 */
#include "remote_backend/remote_backend.h"

#include <array>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/strings.h"
#include "event_sink/event_sink.h"
#include "remote_backend/tcp_connect.h"
#include "rpc_wire/line_buffer.h"
#include "storage/set_aside_notice.h"
#include "types/app_settings.h"
#include "types/workspace.h"
#include "types/json_io.h"

namespace tolvex::remote_backend {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
using rpc_wire::kMaxLineAfterAuth;
using rpc_wire::LineBuffer;

namespace {

Error disconnected_error() { return Error(ErrorKind::Disconnected, std::string(kDisconnected)); }

// The daemon's errors carry only their text. What it does not serve ("unknown
// method: …", "unsupported daemon channel") is told apart here, where its
// answer is read, so callers ask the kind.
Error daemon_error(std::string text) {
  // Matched anywhere in the text and by case: "unknown method: foo" becomes Unsupported, "no such
  // workspace" becomes Other.
  bool unsupported = text.find("unknown method") != std::string::npos || text.find("unsupported") != std::string::npos;
  return Error(unsupported ? ErrorKind::Unsupported : ErrorKind::Other, std::move(text));
}

}  // namespace

RemoteBackendConfig RemoteBackendConfig::from_settings(const types::AppSettings& settings) {
  RemoteBackendConfig config;
  std::string host(core::trim(settings.remote_backend_host));
  config.endpoint.host = host.empty() ? std::string(kDefaultRemoteHost) : host;
  config.token = settings.remote_backend_token;
  // The digest covers the token exactly as stored, so even an added space makes a different
  // endpoint. Without a token it stays unset.
  if (config.token) config.endpoint.token_digest = crypto::sha256(*config.token);
  config.backend_mode = settings.backend_mode;
  return config;
}

// The socket and its thread. Handlers hold the link; retiring closes the
// socket and lets the thread run out, so nothing holds it afterwards.
struct RemoteBackend::Link : std::enable_shared_from_this<RemoteBackend::Link> {
  explicit Link(std::shared_ptr<event_sink::FrontendEmitter> emitter) : emitter(std::move(emitter)) {}

  // Declared before the socket and the work guard, which refer to it and so must be destroyed
  // first.
  asio::io_context io{1};
  tcp::socket socket{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread thread;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  std::atomic<bool> connected{true};
  std::atomic<bool> active{true};
  // Numbered per link, starting at 1; a new link has its own map, so ids of an old connection
  // cannot match there.
  std::atomic<std::uint64_t> next_id{1};

  std::mutex pending_mutex;
  std::map<std::uint64_t, core::OneShot<json>::Sender> pending;
  // Set under pending_mutex once the waiting calls have been failed. A call registering later
  // would have nobody left to fail it, so call() checks this under the same mutex.
  bool pending_closed = false;

  // Socket thread only.
  LineBuffer lines;
  std::array<char, 8192> chunk{};
  std::string out;
  std::string writing;
  bool write_busy = false;

  std::mutex retire_mutex;
  bool retired = false;

  Status connect(const std::string& host, core::Duration timeout) {
    if (auto connected = connect_tcp(io, socket, host, timeout); !connected)
      return Err(ErrorKind::Disconnected, "Failed to connect to remote backend at " + host + ": " + connected.error());
    return {};
  }

  void start() {
    // connect_tcp has already run this io until it stopped; without a restart, run() would return
    // at once. The guard then keeps run() going even when no read or write is outstanding.
    io.restart();
    guard.emplace(asio::make_work_guard(io));
    // Queued before the thread exists, so the socket is not touched from two threads.
    read_more();
    thread = std::thread([self = shared_from_this()] { self->io.run(); });
  }

  void send(std::string line) {
    // Callers come from other threads; posting hands the line to the socket thread, the one that
    // owns the buffers. A line arriving after the socket closed is dropped, and its call is failed
    // through the pending map.
    asio::post(io, [self = shared_from_this(), line = std::move(line)] {
      if (!self->socket.is_open()) return;
      self->out += line;
      self->out += '\n';
      self->write_more();
    });
  }

  void write_more() {
    // One write at a time, since overlapping async_write calls could interleave their bytes. Lines
    // queued meanwhile gather in out: three sent during one write leave together in the next.
    if (write_busy || out.empty()) return;
    write_busy = true;
    // The buffer handed to async_write must stay unchanged until its handler runs, so new lines go
    // to the other string.
    writing.swap(out);
    out.clear();
    asio::async_write(socket, asio::buffer(writing), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->write_busy = false;
      self->writing.clear();
      if (ec) {
        self->broken(disconnected_error());
        return;
      }
      self->write_more();
    });
  }

  void read_more() {
    // The handler's shared pointer keeps the link, and with it the chunk being filled, alive until
    // the read completes.
    socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
      if (ec) {
        self->broken(disconnected_error());
        return;
      }
      self->lines.append(std::string_view(self->chunk.data(), n));
      // One read can bring several lines or only part of one. A failed result means the line is
      // too long and ends the connection; an empty one means no complete line is left, so reading
      // goes on.
      while (true) {
        auto line = self->lines.next_line(kMaxLineAfterAuth);
        if (!line) {
          self->broken("remote backend sent a line longer than " + std::to_string(kMaxLineAfterAuth) +
                       " bytes; connection closed");
          return;
        }
        if (!*line) break;
        self->on_line(**line);
      }
      self->read_more();
    });
  }

  void on_line(std::string_view raw) {
    auto text = core::trim(raw);
    if (text.empty()) return;
    auto parsed = types::parse_json_text(text);
    if (!parsed || !parsed->is_object()) return;
    json& message = *parsed;
    auto id_it = message.find("id");
    std::optional<std::uint64_t> id;
    if (id_it != message.end()) {
      if (id_it->is_number_unsigned()) id = id_it->get<std::uint64_t>();
      // is_number_integer() also holds for unsigned values, hence the second test. An id of 7 is
      // accepted in either form; -1 or "7" gives no id, and the message is then looked at as a
      // notification.
      if (id_it->is_number_integer() && !id_it->is_number_unsigned() && id_it->get<std::int64_t>() >= 0)
        id = static_cast<std::uint64_t>(id_it->get<std::int64_t>());
    }
    if (id) {
      std::optional<core::OneShot<json>::Sender> sender;
      {
        // The sender leaves the map under the lock, so a reply, a timeout and a broken link cannot
        // all claim it. An unknown id, such as that of a call that already timed out, is ignored.
        std::lock_guard lock(pending_mutex);
        auto it = pending.find(*id);
        if (it == pending.end()) return;
        sender.emplace(std::move(it->second));
        pending.erase(it);
      }
      if (auto error = message.find("error"); error != message.end()) {
        const json* text_message = error->is_object() && error->contains("message") ? &(*error)["message"] : nullptr;
        sender->fail(daemon_error(text_message && text_message->is_string() ? text_message->get<std::string>()
                                                                             : "remote error"));
      } else {
        auto result = message.find("result");
        // A reply with neither error nor result counts as success with null.
        sender->send(result == message.end() ? json(nullptr) : std::move(*result));
      }
      return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) return;
    // Checked after replies are handled: deactivating silences notifications but still lets
    // replies reach the calls that wait for them.
    if (!active || !emitter) return;
    const auto& name = method->get_ref<const std::string&>();
    if (name != event_sink::kAppServerEventName && name != event_sink::kTerminalOutputEventName &&
        name != "cli-installer-event" && name != storage::kFileSetAsideEvent &&
        name != storage::kSettingsFileNoticeEvent && name != types::kAppSettingsChangedEvent &&
        name != types::kWorkspacesChangedEvent)
      return;
    auto params = message.find("params");
    std::string payload = params == message.end() ? "null" : types::write_json(*params, types::JsonForm::Answer);
    if (auto emitted = emitter->emit(name, payload); !emitted)
      log::warn("[remote_backend] re-emitting {} failed: {}", name, emitted.error());
  }

  // The link is down: waiting calls fail, later ones are refused.
  void broken(Error message) {
    // Can run twice, as closing the socket makes the outstanding read or write fail too. The
    // second time finds an empty map and changes nothing.
    connected = false;
    boost::system::error_code ignored;
    socket.close(ignored);
    fail_pending(message);
  }

  void fail_pending(const Error& message) {
    std::map<std::uint64_t, core::OneShot<json>::Sender> taken;
    {
      std::lock_guard lock(pending_mutex);
      pending_closed = true;
      // Swapped out so that the senders are completed without holding pending_mutex.
      taken.swap(pending);
    }
    for (auto& [id, sender] : taken) sender.fail(message);
  }

  void retire() {
    {
      std::lock_guard lock(retire_mutex);
      if (retired) return;
      retired = true;
    }
    active = false;
    connected = false;
    // Closed on the socket thread because an asio socket must not be used from two threads at
    // once. Closing cancels the outstanding read and write, and dropping the guard lets run()
    // return after their handlers.
    asio::post(io, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->socket.close(ignored);
      self->guard.reset();
    });
    if (thread.joinable()) {
      // A thread cannot join itself. Detached, it ends once run() returns, and the shared pointer
      // it captured keeps the link alive until then.
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
      else
        thread.join();
    } else {
      // The thread was never started, for instance after a failed connect. Polling runs the posted
      // close here; left queued, its handler would hold a reference to the link that owns the
      // queue.
      io.restart();
      io.poll();
    }
    // Also reaches calls that broken() did not, and closes the map to later registrations.
    fail_pending(disconnected_error());
  }
};

RemoteBackend::~RemoteBackend() { retire(true); }

bool RemoteBackend::connected() const { return link_ && link_->connected; }
bool RemoteBackend::active() const { return link_ && link_->active; }
void RemoteBackend::mark_disconnected() {
  if (link_) link_->connected = false;
}
std::size_t RemoteBackend::pending_calls() const {
  if (!link_) return 0;
  std::lock_guard lock(link_->pending_mutex);
  return link_->pending.size();
}
void RemoteBackend::deactivate() {
  if (link_) link_->active = false;
}

void RemoteBackend::retire(bool with_claude_terminals) {
  // Remote Claude terminals keep a connection of their own (claude_terminals.h):
  // the settings change closes them with their reason, and their own
  // connection notices a new endpoint or local mode at its next request, so
  // nothing of theirs is held here whichever way the connection goes.
  (void)with_claude_terminals;
  if (link_) link_->retire();
}

Result<json> RemoteBackend::call(std::string_view method, const json& params) {
  return call(method, params, kReplyTimeout.get());
}

Result<json> RemoteBackend::call(std::string_view method, const json& params, core::Duration timeout) {
  // Shared, so calls can register side by side, while a reconnect or settings change holding it
  // exclusively keeps them out.
  std::shared_lock lock(*call_lock_);
  if (!link_ || !link_->connected || !link_->active) return Err(disconnected_error());
  std::uint64_t id = link_->next_id++;
  auto [sender, receiver] = core::OneShot<json>::make();
  {
    std::lock_guard pending_lock(link_->pending_mutex);
    if (link_->pending_closed) return Err(disconnected_error());
    // Registered before sending; otherwise a quick reply could arrive while its id is still
    // unknown and be dropped.
    link_->pending.emplace(id, std::move(sender));
  }
  json request = json::object();
  request["id"] = id;
  request["method"] = std::string(method);
  request["params"] = params;
  link_->send(types::write_json(request, types::JsonForm::Answer));
  // Released before the wait. Held through it, a slow reply would block a settings change for up
  // to the whole timeout.
  lock.unlock();

  auto reply = receiver.wait(core::Deadline::after(timeout));
  if (reply) return std::move(*reply);
  switch (reply.error().kind) {
    case core::OneShotError::Failed:
      return Err(reply.error().message);
    case core::OneShotError::Timeout: {
      std::lock_guard pending_lock(link_->pending_mutex);
      // Without this the entry would stay until the link ends. If the reply has just taken it,
      // erasing does nothing.
      link_->pending.erase(id);
      return Err(ErrorKind::TimedOut, "remote backend did not answer " + std::string(method) + " within " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) + " ms");
    }
    case core::OneShotError::Closed:
      break;
  }
  return Err(disconnected_error());
}

Result<std::shared_ptr<RemoteBackend>> connect_remote_backend(std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                              const RemoteBackendConfig& config,
                                                              std::shared_ptr<RemoteBackend> previous) {
  if (previous) {
    // Waits for calls that are registering, not for their replies; those still waiting fail when
    // the old link is retired.
    std::unique_lock exclusive(*previous->call_lock());
    bool same = config.backend_mode == types::BackendMode::Remote && previous->endpoint() == config.endpoint;
    if (!same) previous->deactivate();
    previous->retire(!same);
  }
  // Tested after the previous connection was retired, so switching to local mode still closes it.
  if (config.backend_mode != types::BackendMode::Remote) return Err(std::string(kDisabledInLocalMode));
  // A daemon never accepts an empty token; say so here rather than after a
  // round trip.
  if (!config.token || core::trim(*config.token).empty()) return Err(std::string(kMissingToken));

  std::shared_ptr<RemoteBackend> backend(new RemoteBackend());
  backend->endpoint_ = config.endpoint;
  backend->link_ = std::make_shared<RemoteBackend::Link>(std::move(emitter));
  TRY(backend->link_->connect(config.endpoint.host, kConnectTimeout.get()));
  backend->link_->start();
  json params = json::object();
  params["token"] = *config.token;
  // Goes through the ordinary call path, so the socket thread must already be running. On failure
  // the link is retired and the daemon's error is passed on.
  if (auto auth = backend->call("auth", params, kAuthTimeout.get()); !auth) {
    backend->retire(true);
    return Err(auth.error());
  }
  return backend;
}

Result<std::shared_ptr<RemoteBackend>> ensure_remote_backend(const RemoteState& state,
                                                             const std::shared_ptr<event_sink::FrontendEmitter>& emitter) {
  // Held through connecting and "auth", so callers arriving together open one connection; the
  // later ones find it usable and return it.
  std::lock_guard transition(state.connect_lock);
  auto config = RemoteBackendConfig::from_settings(state.app_settings.get());
  auto current = state.backend.get();
  if (current && config.backend_mode == types::BackendMode::Remote && current->connected() && current->active() &&
      current->endpoint() == config.endpoint)
    return current;
  // On failure the state keeps the retired connection. It reports itself as not connected, so the
  // next call tries again.
  auto fresh = TRY(connect_remote_backend(emitter, config, current));
  state.backend.set(fresh);
  return fresh;
}

Result<json> call_remote_with_client(RemoteBackend& backend, std::string_view method, const json& params) {
  auto answer = backend.call(method, params);
  // Only a lost link marks the connection; a timeout or an error answered by the daemon leaves it
  // in use.
  if (!answer && answer.error().kind() == ErrorKind::Disconnected) backend.mark_disconnected();
  return answer;
}

Result<json> call_remote(const RemoteState& state, const std::shared_ptr<event_sink::FrontendEmitter>& emitter,
                         std::string_view method, const json& params) {
  auto backend = TRY(ensure_remote_backend(state, emitter));
  return call_remote_with_client(*backend, method, params);
}

}  // namespace tolvex::remote_backend
