// The client's connection on the terminal channel: connecting and logging in,
// reading its lines, and the output held while a terminal opens or attaches.

#include "remote_backend/claude_terminal_client.h"

namespace tolvex::remote_backend::claude_pty {

// While opening_ is above zero, on_notification queues notices of sessions that have no lease yet.
// open_new raises it before sending the request, because output can overtake the reply that names
// the session.
void ClaudeTerminalClient::begin_open_hold() {
  std::lock_guard lock(mutex_);
  ++opening_;
}

// Runs after a failed open too, with no session id, so that opening_ goes back down. On success
// the lease must already be in leases_, since release_held passes the queued notices to
// on_notification, which drops those without a lease.
void ClaudeTerminalClient::end_open_hold(const std::optional<std::string>& session_id) {
  if (session_id) release_held(*session_id);
  std::lock_guard lock(mutex_);
  if (--opening_ > 0) return;
  // With no open left to claim them, queues of unknown sessions are discarded here. Sessions that
  // are attaching or already leased keep theirs, because somebody will still release them.
  held_.end_holds_if([&](const std::string& session) {
    return !attaching_.contains(session) && !has_lease_for_session(session);
  });
}

// A count and not a flag: two overlapping attaches of one session bring it to 2, and the first to
// end leaves it at 1, so the session stays marked as attaching.
void ClaudeTerminalClient::begin_attach_hold(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  ++attaching_[session_id];
}

void ClaudeTerminalClient::end_attach_hold(const std::string& session_id) {
  release_held(session_id);
  std::lock_guard lock(mutex_);
  if (auto it = attaching_.find(session_id); it != attaching_.end() && --it->second == 0) attaching_.erase(it);
}

// Works in batches, because more notices can be queued while a batch is being delivered. The loop
// ends on the pass where take finds nothing queued. Call it without mutex_, which it takes itself
// and gives up before delivering.
void ClaudeTerminalClient::release_held(const std::string& session_id) {
  while (true) {
    std::optional<std::deque<PtyNotification>> notices;
    {
      std::lock_guard lock(mutex_);
      notices = held_.take(session_id);
      if (!notices) return;
    }
    // The true marks the notice as released. Without it on_notification would see the session as
    // still held and queue the notice again.
    for (auto& notice : *notices) on_notification(std::move(notice), true);
  }
}

// Scans the values because leases_ is keyed by workspace and terminal, not by session. The caller
// holds mutex_.
bool ClaudeTerminalClient::has_lease_for_session(const std::string& session_id) const {
  return std::ranges::any_of(leases_, [&](const auto& entry) { return entry.second->session_id == session_id; });
}

// Works out the decoded size from the Base64 length without decoding. "QUI=" has 4 characters, so
// 4 / 4 * 3 = 3, less 1 for padding, gives 2 bytes. Notices other than output count as 0 and so
// never weigh on the limit.
std::uint64_t HeldOutput::bytes_of(const PtyNotification& notice) {
  if (notice.method != "claude-pty-output") return 0;
  auto data = notice.params.find("dataB64");
  if (data == notice.params.end() || !data->is_string()) return 0;
  const auto& text = data->get_ref<const std::string&>();
  std::uint64_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  std::uint64_t whole = text.size() / 4 * 3;
  // Text such as "==" gives whole 0 and padding 2, and the unsigned subtraction would wrap to a
  // huge size.
  return whole >= padding ? whole - padding : 0;
}

std::optional<std::uint64_t> HeldOutput::seq_of(const PtyNotification& notice) {
  auto seq = notice.params.find("seq");
  if (notice.method != "claude-pty-output" || seq == notice.params.end() || !seq->is_number_unsigned())
    return std::nullopt;
  return seq->get<std::uint64_t>();
}

// Queues a notice and then keeps the total over all sessions within limit_. With a limit of 100
// and sessions holding 70 and 40, the total of 110 costs the first session its oldest output, so a
// noisy terminal pays before a quiet one.
void HeldOutput::hold(PtyNotification notice) {
  auto& held = held_[notice.session_id];
  // A repeated seq is dropped before it is counted. Notices without a readable seq, exits among
  // them, are always queued.
  if (auto seq = seq_of(notice); seq && !held.seqs.insert(*seq).second) return;
  const auto bytes = bytes_of(notice);
  held.bytes += bytes;
  total_ += bytes;
  held.notices.push_back(std::move(notice));
  while (total_ > limit_) {
    auto largest = std::ranges::max_element(held_, {}, [](const auto& entry) { return entry.second.bytes; });
    // Nothing that counts is left to drop, so the loop has to stop here.
    if (largest == held_.end() || largest->second.bytes == 0) break;
    drop_oldest_output(largest->second);
  }
}

// Removes output and leaves exit notices queued, so a session over the limit loses text but not
// the news that it ended.
void HeldOutput::drop_oldest_output(Held& held) {
  auto oldest = std::ranges::find_if(held.notices, [](const auto& n) { return n.method == "claude-pty-output"; });
  if (oldest == held.notices.end()) return;
  // The counters are unsigned, so both subtractions are capped to stop at zero.
  const auto bytes = std::min(held.bytes, bytes_of(*oldest));
  held.bytes -= bytes;
  total_ -= std::min(total_, bytes);
  // The seq is forgotten along with its frame, so the same frame can be queued again if it comes
  // once more.
  if (auto seq = seq_of(*oldest)) held.seqs.erase(*seq);
  held.notices.erase(oldest);
}

// Hands out the queue but leaves the emptied entry in held_, so the session still has an entry
// while release_held delivers the batch. The next call removes the entry if nothing was added in
// between, and that nullopt ends the release.
std::optional<std::deque<PtyNotification>> HeldOutput::take(const std::string& session_id) {
  auto it = held_.find(session_id);
  if (it == held_.end()) return std::nullopt;
  if (it->second.notices.empty()) {
    held_.erase(it);
    return std::nullopt;
  }
  std::deque<PtyNotification> out;
  out.swap(it->second.notices);
  total_ -= std::min(total_, it->second.bytes);
  it->second.bytes = 0;
  // A seq already handed out may therefore be queued a second time. deliver discards it then by
  // last_seq.
  it->second.seqs.clear();
  return out;
}

// The pointers lead into held_ itself. They hold good while the caller keeps mutex_ and does not
// change the queue.
std::vector<const PtyNotification*> HeldOutput::notices(const std::string& session_id) const {
  std::vector<const PtyNotification*> out;
  if (auto it = held_.find(session_id); it != held_.end())
    for (const auto& n : it->second.notices) out.push_back(&n);
  return out;
}

void HeldOutput::end_holds_if(const std::function<bool(const std::string&)>& drop) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (!drop(it->first)) {
      ++it;
      continue;
    }
    total_ -= std::min(total_, it->second.bytes);
    it = held_.erase(it);
  }
}

// Returns the live connection or makes a new one, one caller at a time under connect_mutex_. The
// settings are read on each call, so a changed endpoint or a switch to local mode takes effect at
// the next request. Call it without mutex_, which is taken inside.
Result<std::shared_ptr<PtySocket>> ClaudeTerminalClient::ensure_socket() {
  std::lock_guard connecting(connect_mutex_);
  auto state = state_ ? state_() : nullptr;
  if (!state) return Err(std::string(kDisconnected));
  auto config = RemoteBackendConfig::from_settings(state->app_settings.get());
  if (config.backend_mode != types::BackendMode::Remote) {
    retire_all("local_mode");
    return Err(std::string(kDisabledInLocalMode));
  }
  std::optional<RemoteBackendEndpoint> previous;
  {
    std::lock_guard lock(mutex_);
    if (socket_ && socket_->alive.load() && socket_->endpoint == config.endpoint) return socket_;
    previous = endpoint_;
  }
  // Terminals opened on another daemon end: their sessions are not there.
  if (previous && !(*previous == config.endpoint)) retire_all("endpoint_changed");
  auto socket = std::make_shared<PtySocket>();
  socket->endpoint = config.endpoint;
  // Leases remember this number in attached_to. A new connection gets a new number, so leases of
  // the old one count as detached without being touched.
  socket->number = ++connections_;
  // A failed connect leaves the leases in place for the re-attach driver to try again, whereas a
  // refused login further down ends them.
  if (auto connected = connect_tcp(socket->io, socket->socket, config.endpoint.host, kClaudePtyConnectTimeout.get());
      !connected) {
    if (connected.error().kind() == ErrorKind::TimedOut)
      return Err(ErrorKind::TimedOut, "Timed out connecting Claude PTY transport at " + config.endpoint.host);
    return Err("Failed to connect Claude PTY transport at " + config.endpoint.host + ": " +
               std::string(connected.error()));
  }
  // The timed connect left the descriptor non-blocking; the reader thread blocks.
  int fd = socket->socket.native_handle();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The reader gets weak references, so a thread blocked in read does not keep the client or the
  // socket object alive.
  std::weak_ptr<ClaudeTerminalClient> weak = weak_from_this();
  socket->reader = std::thread([weak, socket = std::weak_ptr<PtySocket>(socket), fd] { read_loop(weak, socket, fd); });
  // The reader must already be running, since on_line is what completes this request.
  auto answer = socket->request(
      "auth", json{{"channel", "claude-pty"}, {"token", config.token ? json(*config.token) : json(nullptr)}},
      core::Deadline::after(kClaudePtyAuthTimeout.get()));
  std::optional<std::string> refused;
  if (!answer)
    refused = answer.error().kind() == ErrorKind::TimedOut ? "Timed out authenticating isolated Claude PTY channel"
                                                           : std::string(answer.error());
  else if (auto channel = answer->is_object() ? answer->find("channel") : answer->end();
           channel == answer->end() || *channel != json("claude-pty"))
    refused = "remote daemon does not support an isolated Claude PTY channel";
  if (refused) {
    socket->retire();
    // Terminals of an earlier connection cannot come back through this one.
    end_all_leases("disconnected");
    return Err(*refused);
  }
  // From here the new connection is the shared one. Leases still present belong to earlier
  // connections and wait to be attached again.
  bool detached_left = false;
  {
    std::lock_guard lock(mutex_);
    if (socket_) socket_->retire();
    socket_ = socket;
    endpoint_ = config.endpoint;
    detached_left = !leases_.empty();
  }
  // A driver waiting out its delay tries now.
  if (detached_left) timing_->wake.notify_waiters();
  return socket;
}

// Takes the whole map under the lock and reports afterwards, so exit events go out without mutex_
// held and no lease is reported twice.
void ClaudeTerminalClient::end_all_leases(const std::string& reason) {
  std::map<std::string, std::shared_ptr<Lease>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(leases_);
  }
  for (const auto& [_, lease] : taken) emit_exit(*lease, reason, std::nullopt);
}

// Both the reader and a failing sender may report the same loss. The repeat does no harm, because
// ask_driver_for acts once for a socket.
void ClaudeTerminalClient::on_lost(const std::shared_ptr<PtySocket>& socket) {
  socket->alive.store(false);
  ask_driver_for(socket);
}

// Starts the re-attach driver if the current socket died unasked and there are leases to recover.
// open_new and attach call it again once their lease is in: if the socket died during the first
// open, on_lost found leases_ empty and asked for nothing.
void ClaudeTerminalClient::ask_driver_for(const std::shared_ptr<PtySocket>& socket) {
  {
    std::lock_guard lock(mutex_);
    if (socket->alive.load() || socket->retired.load() || socket->driver_asked || socket_ != socket ||
        leases_.empty())
      return;
    socket->driver_asked = true;
  }
  request_reattach();
}

// Reads until the connection ends, then fails what is pending and reports the loss. One read may
// bring several lines or part of one, so lines collects the bytes and the inner loop takes out the
// complete lines.
void ClaudeTerminalClient::read_loop(std::weak_ptr<ClaudeTerminalClient> weak, std::weak_ptr<PtySocket> weak_socket, int fd) {
  rpc_wire::LineBuffer lines;
  char chunk[16384];
  bool reading = true;
  while (reading) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.append(std::string_view(chunk, static_cast<std::size_t>(n)));
    while (true) {
      auto line = lines.next_line(rpc_wire::kMaxLineAfterAuth);
      if (!line) {
        log::warn("[remote] Claude terminal channel sent a line longer than {} bytes; connection closed",
                  rpc_wire::kMaxLineAfterAuth);
        reading = false;
        break;
      }
      if (!*line) break;
      // Nothing the daemon sends may end this thread: a line that does not
      // read is skipped.
      auto handled = guard([&] { return on_line(weak, weak_socket, **line); });
      if (!handled)
        log::warn("[remote] Claude terminal channel: malformed line from the daemon: {}", handled.error());
      else if (!*handled)
        return;
    }
  }
  auto socket = weak_socket.lock();
  if (!socket) return;
  socket->shut();
  // lease_request waits for its reply without a deadline, so requests still pending when the
  // connection ends must be failed here.
  socket->fail_pending();
  if (auto client = weak.lock()) client->on_lost(socket);
}

// An unsigned id marks a reply, and other objects are read as notifications. The result is false
// when the reader should end, true to go on, and an error for a line to be logged and skipped.
Result<bool> ClaudeTerminalClient::on_line(const std::weak_ptr<ClaudeTerminalClient>& weak,
                            const std::weak_ptr<PtySocket>& weak_socket, std::string_view line) {
  if (unicode::trim(line).empty()) return true;
  auto parsed = TRY(types::parse_json_text(line));
  if (!parsed.is_object()) return Err("not a JSON object");
  if (auto id = parsed.find("id"); id != parsed.end() && id->is_number_unsigned()) {
    auto socket = weak_socket.lock();
    if (!socket) return false;
    std::optional<ReplySlot::Sender> reply;
    {
      std::lock_guard lock(socket->pending_mutex);
      auto it = socket->pending.find(id->get<std::uint64_t>());
      if (it == socket->pending.end()) return true;
      // The sender is moved out under pending_mutex and answered after the lock is released, so
      // the waiting thread does not wake into a held lock.
      reply.emplace(std::move(it->second));
      socket->pending.erase(it);
    }
    auto error = parsed.find("error");
    if (error == parsed.end()) {
      auto result = parsed.find("result");
      // A reply with neither error nor result counts as success with a null value.
      reply->send(result == parsed.end() ? json() : std::move(*result));
      return true;
    }
    auto message = error->is_object() ? error->find("message") : error->end();
    if (message != error->end() && message->is_string()) {
      reply->fail(message->get<std::string>());
      return true;
    }
    // The request still gets its answer.
    reply->fail("remote error");
    return Err("an error reply without a text message");
  }
  auto socket = weak_socket.lock();
  // Late notifications of a retired connection are dropped, while replies were already dealt with
  // above.
  if (!socket || socket->retired.load()) return true;
  auto notification = TRY(read_notification(parsed));
  if (auto client = weak.lock()) client->on_notification(std::move(notification), false);
  return true;
}

// Routes a notice to the lease of its session or queues it. The check and the queueing share one
// hold of mutex_, so a notice cannot slip past a queue that is just being set up.
void ClaudeTerminalClient::on_notification(PtyNotification notification, bool released) {
  std::shared_ptr<Lease> lease;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [_, l] : leases_)
      if (l->session_id == notification.session_id) lease = l;
    if (!released) {
      // Held while its terminal attaches, while earlier ones of it wait,
      // or, without a lease, while an open may be about to claim it.
      if (held_.holds(notification.session_id) || attaching_.contains(notification.session_id) ||
          (!lease && opening_ > 0)) {
        held_.hold(std::move(notification));
        return;
      }
    }
    // A session without a lease, and with no open under way that could claim it, has no terminal
    // to show this in.
    if (!lease) return;
  }
  if (notification.method == "claude-pty-output") {
    auto frame = types::record_from_json_value<pty_wire::OutputFrame>(notification.params);
    if (!frame) {
      log::warn("[remote] Claude terminal channel: malformed output frame from the daemon: {}", frame.error());
      return;
    }
    auto bytes = crypto::base64_decode(frame->data_b64);
    if (!bytes) return;
    deliver(lease, frame->seq, *bytes);
  } else if (notification.method == "claude-pty-exit") {
    on_exit(notification.params, lease);
  }
}

// Emits a frame at most once, whichever way it comes. After a replay of 6 and 7, queued frames 7
// and 8 give only 8, because 7 is not above last_seq.
void ClaudeTerminalClient::deliver(const std::shared_ptr<Lease>& lease, std::uint64_t seq, const std::string& bytes) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (seq <= lease->last_seq) return;
    lease->last_seq = seq;
    // utf8_carry keeps a character cut between two frames, so frames must be decoded one by one in
    // seq order and under the lock.
    text = decode_terminal_utf8(lease->utf8_carry, bytes);
  }
  // A frame holding just the start of a character gives no text yet, but last_seq has already
  // moved past it.
  if (text.empty() || !sink_) return;
  sink_->emit_terminal_output(event_sink::TerminalOutput{.workspace_id = lease->workspace_id,
                                                         .terminal_id = lease->terminal_id,
                                                         .data = std::move(text),
                                                         .seq = seq,
                                                         .session_id = lease->session_id});
}

// Exits arrive as notices and inside open and attach replies. The first one removes the lease, and
// later ones for it stop at the check.
void ClaudeTerminalClient::on_exit(const json& exit, const std::shared_ptr<Lease>& lease) {
  bool closing = false;
  {
    std::lock_guard lock(mutex_);
    auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
    // The terminal may have been opened again under the same key, and an exit of the old session
    // must not remove the new lease.
    if (it == leases_.end() || it->second != lease) return;
    closing = lease->closing;
    leases_.erase(it);
  }
  // Whoever set closing is ending the terminal on purpose, so no exit event is sent.
  if (closing) return;
  std::string reason = "exited";
  if (auto r = exit.find("reason"); r != exit.end() && r->is_string()) {
    auto trimmed = unicode::trim(r->get_ref<const std::string&>());
    if (!trimmed.empty()) reason = std::string(trimmed);
  }
  std::optional<std::int64_t> code;
  // An unsigned value above INT64_MAX would turn negative in the conversion, so the code is left
  // unset instead.
  if (auto c = exit.find("exitCode"); c != exit.end() && c->is_number_integer() &&
                                      (c->is_number_unsigned() ? c->get<std::uint64_t>() <= INT64_MAX : true))
    code = c->get<std::int64_t>();
  emit_exit(*lease, reason, code);
}

}  // namespace tolvex::remote_backend::claude_pty
