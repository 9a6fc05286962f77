#pragma once
// The client behind remote_claude_terminals() (claude_terminals.h), shared by
// its parts: the leases and the page's requests (claude_terminals.cpp), the
// connection and the output it reads (claude_terminal_connection.cpp), and
// the background re-attach (claude_terminal_reattach.cpp).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/crypto.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/sync.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_mode.h"
#include "remote_backend/remote_state.h"
#include "remote_backend/tcp_connect.h"
#include "rpc_wire/line_buffer.h"
#include "types/app_settings.h"
#include "types/json_io.h"

// What the daemon sends on the terminal channel, as far as the reader reads
// it: a notification's method and params, the session its params name, and
// an output frame.
namespace tolvex::remote_backend::pty_wire {
struct Notice {
  std::string method;
  nlohmann::json params;
};
struct NoticeSession {
  std::string session_id;
};
struct OutputFrame {
  std::uint64_t seq = 0;
  std::string data_b64;
};
}  // namespace tolvex::remote_backend::pty_wire

TOLVEX_DECLARE_RECORD(tolvex::remote_backend::pty_wire::Notice);
TOLVEX_DECLARE_RECORD(tolvex::remote_backend::pty_wire::NoticeSession);
TOLVEX_DECLARE_RECORD(tolvex::remote_backend::pty_wire::OutputFrame);

#include "remote_backend/claude_terminals.h"

namespace tolvex::remote_backend::claude_pty {

using nlohmann::json;

constexpr std::string_view kSessionNotFound = "Claude terminal session not found";
constexpr std::string_view kEndpointChanged = "remote backend endpoint changed; reopen the terminal";

struct Lease {
  std::string workspace_id;
  std::string terminal_id;
  std::string session_id;
  std::string lease_token;
  RemoteBackendEndpoint endpoint;  // of the connection that opened it
  // One attach, request or close of this session at a time.
  std::mutex operation;
  // Under the client's mutex:
  std::uint64_t last_seq = 0;
  std::string utf8_carry;
  std::uint64_t attached_to = 0;  // the connection's number; 0: detached
  bool closing = false;           // the page closes it: the daemon's exit is not shown

  json token_params() const { return json{{"sessionId", session_id}, {"leaseToken", lease_token}}; }
};

using ReplySlot = core::OneShot<json>;

// A notification as the reader hands it on.
struct PtyNotification {
  std::string method;
  std::string session_id;
  json params;  // an object
};

Result<PtyNotification> read_notification(const json& message);

// Notifications held back per session while a terminal opens or attaches.
// At most kHeldOutputLimit bytes of output are held over all sessions (many
// sessions' output can come while an open waits): past it, the session that
// holds most gives up its oldest frame. An output frame is held once per
// seq. Not locked: its owner's lock guards it.
class HeldOutput {
 public:
  explicit HeldOutput(std::uint64_t limit = kHeldOutputLimit) : limit_(limit) {}
  void hold(PtyNotification notice);
  bool holds(const std::string& session_id) const { return held_.contains(session_id); }
  // The session's held notices, in order; its hold stays (empty), so what
  // comes meanwhile joins it. Nothing when it holds nothing (its hold ends).
  std::optional<std::deque<PtyNotification>> take(const std::string& session_id);
  // Held notices of a session, for a look; empty when none.
  std::vector<const PtyNotification*> notices(const std::string& session_id) const;
  // Ends the holds whose session `drop` names.
  void end_holds_if(const std::function<bool(const std::string& session_id)>& drop);
  std::uint64_t bytes() const { return total_; }

  // The bytes an output frame carries (its Base64 decoded length), its seq.
  static std::uint64_t bytes_of(const PtyNotification& notice);
  static std::optional<std::uint64_t> seq_of(const PtyNotification& notice);

 private:
  struct Held {
    std::deque<PtyNotification> notices;
    std::set<std::uint64_t> seqs;
    std::uint64_t bytes = 0;
  };
  void drop_oldest_output(Held& held);
  std::map<std::string, Held> held_;
  std::uint64_t total_ = 0;
  std::uint64_t limit_;
};

// A reply in this channel's words: the daemon's error message, "timed out",
// or the socket's end as "remote backend disconnected".
inline Result<json> await_reply(ReplySlot::Receiver& reply, core::Deadline deadline) {
  auto answer = reply.wait(deadline);
  if (answer) return std::move(*answer);
  switch (answer.error().kind) {
    case core::OneShotError::Failed:
      return Err(answer.error().message);
    case core::OneShotError::Timeout:
      return Err(ErrorKind::TimedOut, "timed out");
    case core::OneShotError::Closed:
      break;
  }
  return Err(std::string(kDisconnected));
}

// One authenticated connection on the terminal channel.
struct PtySocket {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  RemoteBackendEndpoint endpoint;
  std::uint64_t number = 0;
  std::mutex write_mutex;
  std::mutex pending_mutex;
  std::map<std::uint64_t, ReplySlot::Sender> pending;
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<bool> alive{true};
  std::atomic<bool> retired{false};  // shut on purpose: its end is no loss
  bool driver_asked = false;         // for its loss; under the client's mutex
  std::thread reader;

  ~PtySocket() {
    retire();
    if (reader.joinable()) {
      if (reader.get_id() == std::this_thread::get_id())
        reader.detach();
      else
        reader.join();
    }
  }
  void shut() {
    alive.store(false);
    ::shutdown(socket.native_handle(), SHUT_RDWR);
  }
  void retire() {
    retired.store(true);
    shut();
  }
  void fail_pending() {
    std::map<std::uint64_t, ReplySlot::Sender> taken;
    {
      std::lock_guard lock(pending_mutex);
      taken.swap(pending);
    }
    for (auto& [_, reply] : taken) reply.fail(std::string(kDisconnected));
  }
  // None when the request could not be written (nothing reached the daemon).
  std::optional<ReplySlot::Receiver> send(std::string_view method, const json& params) {
    auto [sender, reply] = ReplySlot::make();
    auto id = next_id.fetch_add(1);
    {
      std::lock_guard lock(pending_mutex);
      if (!alive.load()) return std::nullopt;
      pending.emplace(id, std::move(sender));
    }
    std::string line =
        types::write_json(json{{"id", id}, {"method", method}, {"params", params}}, types::JsonForm::Answer) + "\n";
    std::lock_guard lock(write_mutex);
    std::string_view rest = line;
    bool whole = true;
    while (!rest.empty()) {
      ssize_t n = ::send(socket.native_handle(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (whole) return reply;
    shut();
    if (rest.size() == line.size()) {
      std::lock_guard pending_lock(pending_mutex);
      pending.erase(id);
      return std::nullopt;
    }
    return reply;  // a part went out: the reply wait ends with the socket
  }
  Result<json> request(std::string_view method, const json& params,
                       core::Deadline deadline = core::Deadline::infinity()) {
    auto reply = send(method, params);
    if (!reply) return Err(std::string(kDisconnected));
    return await_reply(*reply, deadline);
  }
};

// What the background re-attach reads and waits on; shared with its thread,
// which holds the client itself only while it works.
struct DriverTiming {
  const core::Clock* clock = &core::Clock::real();
  std::function<void(core::Duration)> sleep;
  std::function<void(std::string_view)> ended;
  core::WakeSignal wake;
  std::atomic<bool> active{false};
  std::atomic<bool> pending{false};
};

struct Target {
  std::string workspace_id;
  std::string terminal_id;
  std::string session_id;
};

class ClaudeTerminalClient : public std::enable_shared_from_this<ClaudeTerminalClient> {
 public:
  ClaudeTerminalClient(RemoteStateSource state, std::shared_ptr<event_sink::EventSink> sink,
                       std::shared_ptr<event_sink::FrontendEmitter> emitter, ClaudeTerminalOptions options)
      : state_(std::move(state)),
        sink_(std::move(sink)),
        emitter_(std::move(emitter)),
        terminal_lock_(std::move(options.terminal_lock)),
        timing_(std::make_shared<DriverTiming>()) {
    if (options.clock) timing_->clock = options.clock;
    timing_->sleep = std::move(options.sleep);
    timing_->ended = std::move(options.driver_ended);
  }
  ~ClaudeTerminalClient() {
    // A sleeping driver finds the client gone and ends.
    timing_->wake.notify_waiters();
  }

  Result<std::string> open(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model);
  bool has_lease(const std::string& workspace_id, const std::string& terminal_id);
  Status write(const std::string& workspace_id, const std::string& terminal_id, const std::string& data);
  Status resize(const std::string& workspace_id, const std::string& terminal_id, std::uint16_t cols,
                std::uint16_t rows);
  Result<bool> close_if_present(const std::string& workspace_id, const std::string& terminal_id);

  // Closes the leases of a workspace (all for none) in the daemon, each under
  // its own lock; a lease whose close fails stays. Bounded: connecting, then
  // the closes; what is left runs on without the caller.
  void cleanup(const std::optional<std::string>& workspace_id);

  // The settings no longer name the daemon of these terminals.
  void retire_for_settings(const types::AppSettings& settings);

 private:
  static std::string lease_key(const std::string& workspace_id, const std::string& terminal_id);
  std::shared_ptr<Lease> lookup(const std::string& key);
  bool is_current(const std::shared_ptr<Lease>& lease);

  // True when this call took the lease out.
  bool remove_lease(const std::shared_ptr<Lease>& lease);

  // One "terminal-exit" per lease: only the call that removes it emits.
  void end_lease(const std::shared_ptr<Lease>& lease, const std::string& reason,
                 std::optional<std::int64_t> code = std::nullopt);
  void set_closing(const std::shared_ptr<Lease>& lease, bool closing);
  void detach(const std::shared_ptr<Lease>& lease);
  bool attached(const std::shared_ptr<Lease>& lease);

  // Runs fn on a thread of its own and waits for it at most `limit`.
  static bool bounded(core::Duration limit, std::function<void()> fn);

  // A re-open of a terminal with a lease: its session when it can go on,
  // none when a new one must be opened.
  Result<std::optional<std::string>> reuse(const std::shared_ptr<Lease>& lease);
  Result<std::string> open_new(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model);

  // The lease attached on the live connection, attaching it when it is not.
  Status ensure_attached(const std::shared_ptr<Lease>& lease);

  // A request of the page for its terminal, under the lease's lock: attached
  // first; a daemon that says another connection holds the session gets one
  // fresh attach and the request once more.
  Status request_for(const std::string& workspace_id, const std::string& terminal_id, std::string_view method,
                     const std::function<json(const Lease&)>& params);

  // One request of a lease on the live connection of its daemon. A request
  // that could not be written goes once more on a new connection (attached
  // again first when the lease was attached); one whose reply was lost is not
  // repeated, so no input is typed twice.
  Result<json> lease_request(const std::shared_ptr<Lease>& lease, std::string_view method, const json& params);

  // Attaches the lease on the live connection and shows what it missed: the
  // daemon's replay after its last frame, then what came live meanwhile, then
  // its exit. A replay that cannot be made whole ends the terminal (closed in
  // the daemon best effort). Called under the lease's lock.
  Status attach(const std::shared_ptr<Lease>& lease);

  // The attach's frames, checked whole and contiguous after `after`.
  static Result<std::vector<std::pair<std::uint64_t, std::string>>> attach_frames(const json& result,
                                                                                  const Lease& lease,
                                                                                  std::uint64_t after);

  // The replayed frames and those that came live meanwhile must follow on
  // from what was shown without a hole.
  Status check_follows_on(const Lease& lease, const std::vector<std::pair<std::uint64_t, std::string>>& frames);

  // Closes a session nobody will use again; waits at most the named limit.
  void best_effort_close(const Lease& lease);
  Status close_for_cleanup(const std::shared_ptr<Lease>& lease);

  // Ends every lease with one "terminal-exit" each, closing its session
  // first on a connection that still lives (best effort, bounded), and
  // retires that connection. Called with the connect lock held.
  void retire_all(const std::string& reason);
  void emit_exit(const Lease& lease, const std::string& reason, std::optional<std::int64_t> code);

  // ---- output held while a terminal opens or attaches ----
  // Only that terminal's notifications wait; every other terminal's output
  // goes on. An open does not know its session before the reply, so it holds
  // those of sessions without a lease, and lets the others go when it ends.

  void begin_open_hold();
  void end_open_hold(const std::optional<std::string>& session_id);
  void begin_attach_hold(const std::string& session_id);
  void end_attach_hold(const std::string& session_id);

  // Hands on what the session's hold keeps, in order; what arrives meanwhile
  // joins the hold until it is empty.
  void release_held(const std::string& session_id);
  bool has_lease_for_session(const std::string& session_id) const;


  // ---- the connection ----

  Result<std::shared_ptr<PtySocket>> ensure_socket();
  void end_all_leases(const std::string& reason);

  // The connection broke under its terminals: their sessions go on in the
  // daemon, and the driver brings them back.
  void on_lost(const std::shared_ptr<PtySocket>& socket);

  // One driver per lost connection, asked for by whoever sees the loss with
  // a lease on it: the reader, a failed request, or an attach that ended
  // just as the connection went.
  void ask_driver_for(const std::shared_ptr<PtySocket>& socket);
  static void read_loop(std::weak_ptr<ClaudeTerminalClient> weak, std::weak_ptr<PtySocket> weak_socket, int fd);

  // A reply goes to its request, a notification to the client. An error for
  // a line that does not read; false once the socket is gone.
  static Result<bool> on_line(const std::weak_ptr<ClaudeTerminalClient>& weak,
                              const std::weak_ptr<PtySocket>& weak_socket, std::string_view line);
  void on_notification(PtyNotification notification, bool released);

  // One frame to the page, unless it was shown already.
  void deliver(const std::shared_ptr<Lease>& lease, std::uint64_t seq, const std::string& bytes);
  void on_exit(const json& exit, const std::shared_ptr<Lease>& lease);

  // ---- the background re-attach ----

  // One driver at a time; a request while it runs starts one more after it.
  void request_reattach();
  static void run_reattach(const std::weak_ptr<ClaudeTerminalClient>& weak, const std::shared_ptr<DriverTiming>& timing);
  bool remote_mode();
  std::vector<Target> detached_targets();
  std::shared_ptr<std::mutex> terminal_lock(const std::string& key);

  // Runs `step` on the target's lease under the terminal's and the lease's
  // locks, unless another request already dealt with it (gone, reopened,
  // attached again).
  Status with_detached_target(const Target& target, const std::function<Status(const std::shared_ptr<Lease>&)>& step);
  Status reattach_target(const Target& target);
  void give_up();
  RemoteStateSource state_;
  std::shared_ptr<event_sink::EventSink> sink_;
  std::shared_ptr<event_sink::FrontendEmitter> emitter_;
  std::function<std::shared_ptr<std::mutex>(const std::string&)> terminal_lock_;
  std::shared_ptr<DriverTiming> timing_;
  std::mutex connect_mutex_;
  std::mutex open_mutex_;
  std::mutex mutex_;
  std::shared_ptr<PtySocket> socket_;
  std::uint64_t connections_ = 0;                   // under connect_mutex_
  std::optional<RemoteBackendEndpoint> endpoint_;  // of the last confirmed socket
  std::map<std::string, std::shared_ptr<Lease>> leases_;
  std::map<std::string, std::shared_ptr<std::mutex>> own_terminal_locks_;
  // Under mutex_: opens waiting for their reply, attaches waiting by session,
  // and the notifications held for each session.
  int opening_ = 0;
  std::map<std::string, int> attaching_;
  HeldOutput held_;
};

}  // namespace tolvex::remote_backend::claude_pty
