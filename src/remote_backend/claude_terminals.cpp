#include "remote_backend/claude_terminals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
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

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::remote_backend::pty_wire::Notice>::schema() {
  using R = tolvex::remote_backend::pty_wire::Notice;
  static const RecordSchema schema =
      make_record_schema<R>("ClaudePtyNotice", {field<&R::method>("method"), field<&R::params>("params")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::remote_backend::pty_wire::NoticeSession>::schema() {
  using R = tolvex::remote_backend::pty_wire::NoticeSession;
  static const RecordSchema schema = make_record_schema<R>("ClaudePtyNoticeSession", {field<&R::session_id>("sessionId")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::remote_backend::pty_wire::OutputFrame>::schema() {
  using R = tolvex::remote_backend::pty_wire::OutputFrame;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudePtyOutputFrame", {field<&R::seq>("seq", Presence::Required), field<&R::data_b64>("dataB64")});
  return schema;
}

namespace tolvex::remote_backend {

using nlohmann::json;

namespace {

// Bytes a sequence with this lead byte needs, 0 for a byte that leads none.
std::size_t pty_utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool remote_session_not_found(std::string_view error) {
  return core::ascii_lower(error).find("claude terminal session not found") != std::string::npos;
}

bool remote_session_attached_elsewhere(std::string_view error) {
  return core::ascii_lower(error).find("claude terminal is attached elsewhere") != std::string::npos;
}

std::string decode_terminal_utf8(std::string& carry, std::string_view bytes) {
  std::string all = std::move(carry);
  carry.clear();
  all.append(bytes);
  // A character cut at the end of the frame waits for the next one; a cut
  // that can never complete is left to the replacement below.
  std::size_t keep_from = all.size();
  for (std::size_t back = 1; back <= 3 && back <= all.size(); ++back) {
    std::size_t at = all.size() - back;
    auto c = static_cast<unsigned char>(all[at]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t need = pty_utf8_length(c);
    if (need > back && unicode::is_valid_utf8(all.substr(at) + std::string(need - back, '\x80')))
      keep_from = at;
    break;
  }
  carry = all.substr(keep_from);
  all.resize(keep_from);
  return unicode::to_valid_utf8(all);
}

Status validate_claude_pty_attach_replay(const json& result, std::uint64_t after_seq) {
  auto current = result.find("currentSeq");
  if (current == result.end() || !current->is_number_unsigned())
    return Err("Remote Claude terminal attach response is missing currentSeq");
  auto replay = result.find("replay");
  if (replay == result.end() || !replay->is_array()) return Err("Remote Claude terminal replay must be an array");
  std::vector<std::uint64_t> seqs;
  for (const auto& frame : *replay) {
    auto seq = frame.is_object() ? frame.find("seq") : frame.end();
    if (!frame.is_object() || seq == frame.end() || !seq->is_number_unsigned())
      return Err("Remote Claude terminal replay frame is missing seq");
    seqs.push_back(seq->get<std::uint64_t>());
  }
  auto cur = current->get<std::uint64_t>();
  bool ok = cur == after_seq && seqs.empty();
  if (!ok && cur > after_seq && !seqs.empty() && (after_seq == 0 || seqs.front() == after_seq + 1) &&
      seqs.back() == cur) {
    ok = true;
    for (std::size_t i = 1; i < seqs.size(); ++i)
      if (seqs[i - 1] == UINT64_MAX || seqs[i] != seqs[i - 1] + 1) ok = false;
  }
  if (ok) return {};
  auto bound = [&](bool first) {
    return seqs.empty() ? std::string("none") : std::to_string(first ? seqs.front() : seqs.back());
  };
  return Err("Remote Claude terminal replay gap after seq " + std::to_string(after_seq) +
             ": currentSeq=" + std::to_string(cur) + ", replay=" + bound(true) + ".." + bound(false) +
             "; reopen the terminal");
}

namespace {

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

Result<PtyNotification> read_notification(const json& message) {
  auto notice = TRY(types::record_from_json_value<pty_wire::Notice>(message));
  if (!notice.params.is_object()) return Err("notification params must be an object");
  auto session = TRY(types::record_from_json_value<pty_wire::NoticeSession>(notice.params));
  return PtyNotification{
      .method = std::move(notice.method), .session_id = std::move(session.session_id), .params = std::move(notice.params)};
}

// A reply in this channel's words: the daemon's error message, "timed out",
// or the socket's end as "remote backend disconnected".
Result<json> await_reply(ReplySlot::Receiver& reply, core::Deadline deadline) {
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

  Result<std::string> open(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model) {
    if (auto lease = lookup(lease_key(request.workspace_id, request.terminal_id))) {
      std::lock_guard operation(lease->operation);
      if (is_current(lease))
        if (auto reused = TRY(reuse(lease))) return *reused;
    }
    return open_new(request, model);
  }

  bool has_lease(const std::string& workspace_id, const std::string& terminal_id) {
    return lookup(lease_key(workspace_id, terminal_id)) != nullptr;
  }

  Status write(const std::string& workspace_id, const std::string& terminal_id, const std::string& data) {
    return request_for(workspace_id, terminal_id, "claude_pty_write", [&](const Lease& lease) {
      auto params = lease.token_params();
      params["dataB64"] = crypto::base64_encode(data);
      return params;
    });
  }

  Status resize(const std::string& workspace_id, const std::string& terminal_id, std::uint16_t cols,
                std::uint16_t rows) {
    return request_for(workspace_id, terminal_id, "claude_pty_resize", [&](const Lease& lease) {
      auto params = lease.token_params();
      params["cols"] = cols;
      params["rows"] = rows;
      return params;
    });
  }

  Result<bool> close_if_present(const std::string& workspace_id, const std::string& terminal_id) {
    auto lease = lookup(lease_key(workspace_id, terminal_id));
    if (!lease) return false;
    std::lock_guard operation(lease->operation);
    if (!is_current(lease)) return true;
    set_closing(lease, true);
    auto closed = lease_request(lease, "claude_pty_close", lease->token_params());
    if (!closed && remote_session_attached_elsewhere(closed.error())) {
      detach(lease);
      if (auto attached = ensure_attached(lease); !attached) {
        set_closing(lease, false);
        return Err(attached.error());
      }
      closed = lease_request(lease, "claude_pty_close", lease->token_params());
    }
    if (!closed && !remote_session_not_found(closed.error())) {
      set_closing(lease, false);
      return Err(closed.error());
    }
    remove_lease(lease);
    return true;
  }

  // Closes the leases of a workspace (all for none) in the daemon, each under
  // its own lock; a lease whose close fails stays. Bounded: connecting, then
  // the closes; what is left runs on without the caller.
  void cleanup(const std::optional<std::string>& workspace_id) {
    std::vector<std::shared_ptr<Lease>> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [_, lease] : leases_)
        if (!workspace_id || lease->workspace_id == *workspace_id) targets.push_back(lease);
    }
    if (targets.empty()) return;
    auto connected = bounded(kClaudePtyCleanupConnect.get(), [self = shared_from_this()] { (void)self->ensure_socket(); });
    if (!connected) {
      log::warn("Timed out connecting for remote Claude terminal cleanup");
      return;
    }
    // Side by side, so one slow close does not spend the others' time.
    struct Closes {
      std::mutex mutex;
      std::condition_variable cv;
      std::size_t left = 0;
    };
    auto closes = std::make_shared<Closes>();
    closes->left = targets.size();
    for (const auto& lease : targets) {
      core::spawn_detached("claude-pty-cleanup", [self = shared_from_this(), lease, closes] {
        if (auto closed = self->close_for_cleanup(lease); !closed)
          log::warn("Failed to close remote Claude terminal {}:{}: {}", lease->workspace_id, lease->terminal_id,
                    closed.error());
        std::lock_guard lock(closes->mutex);
        if (--closes->left == 0) closes->cv.notify_all();
      });
    }
    std::unique_lock lock(closes->mutex);
    if (!core::wait_until(lock, closes->cv, core::Deadline::after(kClaudePtyCleanupClose.get()),
                          [&] { return closes->left == 0; }))
      log::warn("Timed out closing remote Claude terminal sessions");
  }

  // The settings no longer name the daemon of these terminals.
  void retire_for_settings(const types::AppSettings& settings) {
    std::lock_guard connecting(connect_mutex_);
    std::optional<RemoteBackendEndpoint> endpoint;
    {
      std::lock_guard lock(mutex_);
      endpoint = endpoint_;
    }
    if (!endpoint) return;
    if (auto reason = remote_backend_retire_reason(*endpoint, settings))
      retire_all(std::string(retire_reason_text(*reason)));
  }

 private:
  static std::string lease_key(const std::string& workspace_id, const std::string& terminal_id) {
    return workspace_id + ":" + terminal_id;
  }

  std::shared_ptr<Lease> lookup(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = leases_.find(key);
    return it == leases_.end() ? nullptr : it->second;
  }

  bool is_current(const std::shared_ptr<Lease>& lease) {
    std::lock_guard lock(mutex_);
    auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
    return it != leases_.end() && it->second == lease;
  }

  // True when this call took the lease out.
  bool remove_lease(const std::shared_ptr<Lease>& lease) {
    std::lock_guard lock(mutex_);
    auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
    if (it == leases_.end() || it->second != lease) return false;
    leases_.erase(it);
    return true;
  }

  // One "terminal-exit" per lease: only the call that removes it emits.
  void end_lease(const std::shared_ptr<Lease>& lease, const std::string& reason,
                 std::optional<std::int64_t> code = std::nullopt) {
    if (remove_lease(lease)) emit_exit(*lease, reason, code);
  }

  void set_closing(const std::shared_ptr<Lease>& lease, bool closing) {
    std::lock_guard lock(mutex_);
    lease->closing = closing;
  }

  void detach(const std::shared_ptr<Lease>& lease) {
    std::lock_guard lock(mutex_);
    lease->attached_to = 0;
  }

  bool attached(const std::shared_ptr<Lease>& lease) {
    std::lock_guard lock(mutex_);
    return lease->attached_to != 0 && socket_ && socket_->alive.load() && lease->attached_to == socket_->number;
  }

  // Runs fn on a thread of its own and waits for it at most `limit`.
  static bool bounded(core::Duration limit, std::function<void()> fn) {
    auto done = std::make_shared<core::WakeSignal>();
    core::spawn_detached("claude-pty-bounded", [fn = std::move(fn), done] {
      fn();
      done->notify_one();
    });
    return done->wait(core::Deadline::after(limit));
  }

  // A re-open of a terminal with a lease: its session when it can go on,
  // none when a new one must be opened.
  Result<std::optional<std::string>> reuse(const std::shared_ptr<Lease>& lease) {
    auto socket = TRY(ensure_socket());
    if (!(socket->endpoint == lease->endpoint)) {
      remove_lease(lease);
      return std::optional<std::string>();
    }
    if (attached(lease)) return std::optional<std::string>(lease->session_id);
    auto again = attach(lease);
    if (again) return std::optional<std::string>(lease->session_id);
    if (!remote_session_not_found(again.error())) return Err(again.error());
    remove_lease(lease);
    return std::optional<std::string>();
  }

  Result<std::string> open_new(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model) {
    json params = {{"workspaceId", request.workspace_id}, {"terminalId", request.terminal_id},
                   {"cols", std::clamp<std::uint32_t>(request.cols, 0, 65535)},
                   {"rows", std::clamp<std::uint32_t>(request.rows, 0, 65535)},
                   {"model", model ? json(*model) : json(nullptr)}};
    // Output may arrive before the reply: while an open waits, the reader
    // holds the frames of sessions it has no lease for, and the open hands on
    // its own once its lease is in. Opens go one at a time.
    std::lock_guard serial(open_mutex_);
    auto socket = TRY(ensure_socket());
    begin_open_hold();
    auto result = socket->request("claude_pty_open", params);
    auto lease = std::make_shared<Lease>();
    lease->workspace_id = request.workspace_id;
    lease->terminal_id = request.terminal_id;
    lease->endpoint = socket->endpoint;
    std::optional<std::string> missing;
    if (result) {
      for (const char* key : {"sessionId", "leaseToken"}) {
        auto value = result->find(key);
        std::string text = value != result->end() && value->is_string() ? value->get<std::string>() : std::string();
        if (unicode::trim(text).empty()) {
          missing = key;
          break;
        }
        (std::string_view(key) == "sessionId" ? lease->session_id : lease->lease_token) = text;
      }
    }
    bool usable = result && !missing;
    if (usable) {
      std::lock_guard lock(mutex_);
      lease->attached_to = socket->number;
      leases_[lease_key(lease->workspace_id, lease->terminal_id)] = lease;
    }
    end_open_hold(usable ? std::optional<std::string>(lease->session_id) : std::nullopt);
    if (usable) ask_driver_for(socket);
    if (!result) return Err(result.error());
    if (missing) return Err("Remote Claude terminal response is missing " + *missing);
    if (auto exit = result->find("exit"); exit != result->end() && exit->is_object()) on_exit(*exit, lease);
    if (!is_current(lease)) return Err("Claude terminal session ended during startup");
    return lease->session_id;
  }

  // The lease attached on the live connection, attaching it when it is not.
  Status ensure_attached(const std::shared_ptr<Lease>& lease) {
    if (!is_current(lease)) return Err(std::string(kSessionNotFound));
    if (attached(lease)) return {};
    TRY(attach(lease));
    if (!is_current(lease)) return Err("Claude terminal session has ended");
    return {};
  }

  // A request of the page for its terminal, under the lease's lock: attached
  // first; a daemon that says another connection holds the session gets one
  // fresh attach and the request once more.
  Status request_for(const std::string& workspace_id, const std::string& terminal_id, std::string_view method,
                     const std::function<json(const Lease&)>& params) {
    auto lease = lookup(lease_key(workspace_id, terminal_id));
    if (!lease) return Err("Terminal session not found");
    std::lock_guard operation(lease->operation);
    TRY(ensure_attached(lease));
    auto answer = lease_request(lease, method, params(*lease));
    if (!answer && remote_session_attached_elsewhere(answer.error())) {
      detach(lease);
      TRY(ensure_attached(lease));
      answer = lease_request(lease, method, params(*lease));
    }
    if (!answer) return Err(answer.error());
    return {};
  }

  // One request of a lease on the live connection of its daemon. A request
  // that could not be written goes once more on a new connection (attached
  // again first when the lease was attached); one whose reply was lost is not
  // repeated, so no input is typed twice.
  Result<json> lease_request(const std::shared_ptr<Lease>& lease, std::string_view method, const json& params) {
    for (int attempt = 0;; ++attempt) {
      auto socket = TRY(ensure_socket());
      if (!(socket->endpoint == lease->endpoint)) return Err(std::string(kEndpointChanged));
      bool was_attached = attached(lease);
      auto reply = socket->send(method, params);
      if (!reply) {
        on_lost(socket);
        if (attempt > 0) return Err(std::string(kDisconnected));
        if (was_attached) TRY(ensure_attached(lease));
        continue;
      }
      auto answer = await_reply(*reply, core::Deadline::infinity());
      if (!answer && answer.error() == kDisconnected) on_lost(socket);
      return answer;
    }
  }

  // Attaches the lease on the live connection and shows what it missed: the
  // daemon's replay after its last frame, then what came live meanwhile, then
  // its exit. A replay that cannot be made whole ends the terminal (closed in
  // the daemon best effort). Called under the lease's lock.
  Status attach(const std::shared_ptr<Lease>& lease) {
    auto socket = TRY(ensure_socket());
    if (!is_current(lease)) return Err(std::string(kSessionNotFound));
    if (!(socket->endpoint == lease->endpoint)) return Err(std::string(kEndpointChanged));
    std::uint64_t after = 0;
    {
      std::lock_guard lock(mutex_);
      after = lease->last_seq;
    }
    begin_attach_hold(lease->session_id);
    auto params = lease->token_params();
    params["afterSeq"] = after;
    auto result = socket->request("claude_pty_attach", params);
    if (!result) {
      end_attach_hold(lease->session_id);
      if (result.error() == kDisconnected) on_lost(socket);
      return Err(result.error());
    }
    auto frames = attach_frames(*result, *lease, after);
    if (frames) {
      if (auto whole = check_follows_on(*lease, *frames); !whole) frames = std::unexpected(whole.error());
    }
    if (!frames) {
      // Out first, so nothing of this attach is shown.
      bool removed = remove_lease(lease);
      end_attach_hold(lease->session_id);
      log::warn("[remote] Claude terminal {}:{} ended: {}", lease->workspace_id, lease->terminal_id, frames.error());
      best_effort_close(*lease);
      if (removed) emit_exit(*lease, "disconnected", std::nullopt);
      return Err(frames.error());
    }
    {
      std::lock_guard lock(mutex_);
      lease->attached_to = socket->number;
    }
    for (auto& [seq, bytes] : *frames) deliver(lease, seq, bytes);
    end_attach_hold(lease->session_id);
    ask_driver_for(socket);
    if (auto exit = result->find("exit"); exit != result->end()) on_exit(*exit, lease);
    return {};
  }

  // The attach's frames, checked whole and contiguous after `after`.
  static Result<std::vector<std::pair<std::uint64_t, std::string>>> attach_frames(const json& result,
                                                                                  const Lease& lease,
                                                                                  std::uint64_t after) {
    if (!result.is_object()) return Err("Remote Claude terminal attach response is missing currentSeq");
    if (auto session = result.find("sessionId");
        session != result.end() && !(session->is_string() && session->get<std::string>() == lease.session_id))
      return Err("Remote Claude terminal attach returned a different session");
    TRY(validate_claude_pty_attach_replay(result, after));
    std::vector<std::pair<std::uint64_t, std::string>> frames;
    for (const auto& frame : result.at("replay")) {
      auto data = frame.find("dataB64");
      if (data == frame.end() || !data->is_string()) return Err("Remote Claude terminal replay frame is missing dataB64");
      auto bytes = crypto::base64_decode(data->get<std::string>());
      if (!bytes) return Err("Remote Claude terminal replay contains invalid Base64");
      frames.emplace_back(frame["seq"].get<std::uint64_t>(), std::move(*bytes));
    }
    if (auto exit = result.find("exit"); exit != result.end() && !exit->is_object())
      return Err("Remote Claude terminal exit snapshot must be an object");
    return frames;
  }

  // The replayed frames and those that came live meanwhile must follow on
  // from what was shown without a hole.
  Status check_follows_on(const Lease& lease, const std::vector<std::pair<std::uint64_t, std::string>>& frames) {
    std::vector<std::uint64_t> seqs;
    std::uint64_t last = 0;
    {
      std::lock_guard lock(mutex_);
      last = lease.last_seq;
      auto held = held_.find(lease.session_id);
      for (const auto& notice : held == held_.end() ? std::deque<PtyNotification>() : held->second.notices) {
        if (notice.method != "claude-pty-output") continue;
        if (auto seq = notice.params.find("seq"); seq != notice.params.end() && seq->is_number_unsigned())
          seqs.push_back(seq->get<std::uint64_t>());
      }
    }
    for (const auto& frame : frames) seqs.push_back(frame.first);
    if (seqs.empty()) return {};
    std::ranges::sort(seqs);
    std::uint64_t expected_after = last != 0 ? last : (seqs.front() == 0 ? 0 : seqs.front() - 1);
    for (auto seq : seqs) {
      if (seq <= expected_after) continue;
      if (expected_after == UINT64_MAX) return Err("Remote Claude terminal sequence overflow; reopen the terminal");
      if (seq != expected_after + 1)
        return Errf("Remote Claude terminal replay gap: expected seq {}, received {}; reopen the terminal",
                    expected_after + 1, seq);
      expected_after = seq;
    }
    return {};
  }

  // Closes a session nobody will use again; waits at most the named limit.
  void best_effort_close(const Lease& lease) {
    bounded(kClaudePtyBestEffortClose.get(), [self = shared_from_this(), params = lease.token_params()] {
      if (auto socket = self->ensure_socket()) (void)(*socket)->request("claude_pty_close", params);
    });
  }

  Status close_for_cleanup(const std::shared_ptr<Lease>& lease) {
    std::lock_guard operation(lease->operation);
    if (!is_current(lease)) return {};
    set_closing(lease, true);
    // The session must be this connection's before it can be closed.
    if (!attached(lease)) (void)attach(lease);
    if (!is_current(lease)) return {};
    auto closed = lease_request(lease, "claude_pty_close", lease->token_params());
    if (!closed && remote_session_attached_elsewhere(closed.error())) {
      detach(lease);
      if (auto again = attach(lease); !again) {
        set_closing(lease, false);
        return again;
      }
      closed = lease_request(lease, "claude_pty_close", lease->token_params());
    }
    if (!closed && !remote_session_not_found(closed.error())) {
      set_closing(lease, false);
      return Err(closed.error());
    }
    remove_lease(lease);
    return {};
  }

  // Ends every lease with one "terminal-exit" each, closing its session
  // first on a connection that still lives (best effort, bounded), and
  // retires that connection. Called with the connect lock held.
  void retire_all(const std::string& reason) {
    std::shared_ptr<PtySocket> socket;
    std::map<std::string, std::shared_ptr<Lease>> taken;
    {
      std::lock_guard lock(mutex_);
      socket.swap(socket_);
      taken.swap(leases_);
      endpoint_.reset();
    }
    if (socket) {
      if (socket->alive.load() && !taken.empty()) {
        std::vector<ReplySlot::Receiver> replies;
        for (const auto& [_, lease] : taken)
          if (auto reply = socket->send("claude_pty_close", lease->token_params())) replies.push_back(std::move(*reply));
        auto deadline = core::Deadline::after(kClaudePtyBestEffortClose.get());
        for (auto& reply : replies) (void)reply.wait(deadline);
      }
      socket->retire();
      socket->fail_pending();
    }
    for (const auto& [_, lease] : taken) emit_exit(*lease, reason, std::nullopt);
  }

  void emit_exit(const Lease& lease, const std::string& reason, std::optional<std::int64_t> code) {
    if (!emitter_) return;
    event_sink::TerminalExit record{.workspace_id = lease.workspace_id,
                                    .terminal_id = lease.terminal_id,
                                    .session_id = lease.session_id,
                                    .reason = reason,
                                    .exit_code = code};
    (void)event_sink::emit_record(*emitter_, event_sink::kTerminalExitEventName, record);
  }

  // ---- output held while a terminal opens or attaches ----
  // Only that terminal's notifications wait; every other terminal's output
  // goes on. An open does not know its session before the reply, so it holds
  // those of sessions without a lease, and lets the others go when it ends.

  void begin_open_hold() {
    std::lock_guard lock(mutex_);
    ++opening_;
  }

  void end_open_hold(const std::optional<std::string>& session_id) {
    if (session_id) release_held(*session_id);
    std::lock_guard lock(mutex_);
    if (--opening_ > 0) return;
    std::erase_if(held_, [&](const auto& entry) {
      return !attaching_.contains(entry.first) && !has_lease_for_session(entry.first);
    });
  }

  void begin_attach_hold(const std::string& session_id) {
    std::lock_guard lock(mutex_);
    ++attaching_[session_id];
  }

  void end_attach_hold(const std::string& session_id) {
    release_held(session_id);
    std::lock_guard lock(mutex_);
    if (auto it = attaching_.find(session_id); it != attaching_.end() && --it->second == 0) attaching_.erase(it);
  }

  // Hands on what the session's hold keeps, in order; what arrives meanwhile
  // joins the hold until it is empty.
  void release_held(const std::string& session_id) {
    while (true) {
      std::deque<PtyNotification> notices;
      {
        std::lock_guard lock(mutex_);
        auto it = held_.find(session_id);
        if (it == held_.end()) return;
        if (it->second.notices.empty()) {
          held_.erase(it);
          return;
        }
        notices.swap(it->second.notices);
        it->second.bytes = 0;
      }
      for (auto& notice : notices) on_notification(std::move(notice), true);
    }
  }

  bool has_lease_for_session(const std::string& session_id) const {
    return std::ranges::any_of(leases_, [&](const auto& entry) { return entry.second->session_id == session_id; });
  }

  // The bytes a held output frame carries (its Base64 decoded length).
  static std::uint64_t held_bytes(const PtyNotification& notice) {
    if (notice.method != "claude-pty-output") return 0;
    auto data = notice.params.find("dataB64");
    if (data == notice.params.end() || !data->is_string()) return 0;
    const auto& text = data->get_ref<const std::string&>();
    std::uint64_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::uint64_t whole = text.size() / 4 * 3;
    return whole >= padding ? whole - padding : 0;
  }

  static std::optional<std::uint64_t> held_seq(const PtyNotification& notice) {
    auto seq = notice.params.find("seq");
    if (notice.method != "claude-pty-output" || seq == notice.params.end() || !seq->is_number_unsigned())
      return std::nullopt;
    return seq->get<std::uint64_t>();
  }

  // Under mutex_: the notice joins its session's hold, which keeps at most
  // kHeldOutputLimit bytes of output, the oldest frames dropped first.
  void hold(PtyNotification notice) {
    auto& held = held_[notice.session_id];
    if (auto seq = held_seq(notice)) {
      for (const auto& other : held.notices)
        if (held_seq(other) == seq) return;
    }
    held.bytes += held_bytes(notice);
    held.notices.push_back(std::move(notice));
    while (held.bytes > kHeldOutputLimit) {
      auto oldest = std::ranges::find_if(held.notices, [](const auto& n) { return n.method == "claude-pty-output"; });
      if (oldest == held.notices.end()) break;
      held.bytes -= std::min(held.bytes, held_bytes(*oldest));
      held.notices.erase(oldest);
    }
    if (held.notices.empty()) held.bytes = 0;
  }

  // ---- the connection ----

  Result<std::shared_ptr<PtySocket>> ensure_socket() {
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
    socket->number = ++connections_;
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
    std::weak_ptr<ClaudeTerminalClient> weak = weak_from_this();
    socket->reader = std::thread([weak, socket = std::weak_ptr<PtySocket>(socket), fd] { read_loop(weak, socket, fd); });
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

  void end_all_leases(const std::string& reason) {
    std::map<std::string, std::shared_ptr<Lease>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(leases_);
    }
    for (const auto& [_, lease] : taken) emit_exit(*lease, reason, std::nullopt);
  }

  // The connection broke under its terminals: their sessions go on in the
  // daemon, and the driver brings them back.
  void on_lost(const std::shared_ptr<PtySocket>& socket) {
    socket->alive.store(false);
    ask_driver_for(socket);
  }

  // One driver per lost connection, asked for by whoever sees the loss with
  // a lease on it: the reader, a failed request, or an attach that ended
  // just as the connection went.
  void ask_driver_for(const std::shared_ptr<PtySocket>& socket) {
    {
      std::lock_guard lock(mutex_);
      if (socket->alive.load() || socket->retired.load() || socket->driver_asked || socket_ != socket ||
          leases_.empty())
        return;
      socket->driver_asked = true;
    }
    request_reattach();
  }

  static void read_loop(std::weak_ptr<ClaudeTerminalClient> weak, std::weak_ptr<PtySocket> weak_socket, int fd) {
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
    socket->fail_pending();
    if (auto client = weak.lock()) client->on_lost(socket);
  }

  // A reply goes to its request, a notification to the client. An error for
  // a line that does not read; false once the socket is gone.
  static Result<bool> on_line(const std::weak_ptr<ClaudeTerminalClient>& weak,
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
        reply.emplace(std::move(it->second));
        socket->pending.erase(it);
      }
      auto error = parsed.find("error");
      if (error == parsed.end()) {
        auto result = parsed.find("result");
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
    if (!socket || socket->retired.load()) return true;
    auto notification = TRY(read_notification(parsed));
    if (auto client = weak.lock()) client->on_notification(std::move(notification), false);
    return true;
  }

  void on_notification(PtyNotification notification, bool released) {
    std::shared_ptr<Lease> lease;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [_, l] : leases_)
        if (l->session_id == notification.session_id) lease = l;
      if (!released) {
        // Held while its terminal attaches, while earlier ones of it wait,
        // or, without a lease, while an open may be about to claim it.
        if (held_.contains(notification.session_id) || attaching_.contains(notification.session_id) ||
            (!lease && opening_ > 0)) {
          hold(std::move(notification));
          return;
        }
      }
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

  // One frame to the page, unless it was shown already.
  void deliver(const std::shared_ptr<Lease>& lease, std::uint64_t seq, const std::string& bytes) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      if (seq <= lease->last_seq) return;
      lease->last_seq = seq;
      text = decode_terminal_utf8(lease->utf8_carry, bytes);
    }
    if (text.empty() || !sink_) return;
    sink_->emit_terminal_output(event_sink::TerminalOutput{.workspace_id = lease->workspace_id,
                                                           .terminal_id = lease->terminal_id,
                                                           .data = std::move(text),
                                                           .seq = seq,
                                                           .session_id = lease->session_id});
  }

  void on_exit(const json& exit, const std::shared_ptr<Lease>& lease) {
    bool closing = false;
    {
      std::lock_guard lock(mutex_);
      auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
      if (it == leases_.end() || it->second != lease) return;
      closing = lease->closing;
      leases_.erase(it);
    }
    if (closing) return;
    std::string reason = "exited";
    if (auto r = exit.find("reason"); r != exit.end() && r->is_string()) {
      auto trimmed = unicode::trim(r->get_ref<const std::string&>());
      if (!trimmed.empty()) reason = std::string(trimmed);
    }
    std::optional<std::int64_t> code;
    if (auto c = exit.find("exitCode"); c != exit.end() && c->is_number_integer() &&
                                        (c->is_number_unsigned() ? c->get<std::uint64_t>() <= INT64_MAX : true))
      code = c->get<std::int64_t>();
    emit_exit(*lease, reason, code);
  }

  // ---- the background re-attach ----

  // One driver at a time; a request while it runs starts one more after it.
  void request_reattach() {
    if (timing_->active.exchange(true)) {
      timing_->pending.store(true);
      return;
    }
    core::spawn_detached("claude-pty-reattach",
                         [weak = weak_from_this(), timing = timing_] { run_reattach(weak, timing); });
  }

  static void run_reattach(const std::weak_ptr<ClaudeTerminalClient>& weak, const std::shared_ptr<DriverTiming>& timing) {
    const auto start = timing->clock->steady_now();
    auto delay = kClaudePtyReattachDelay.get();
    std::string_view why = "no terminals";
    while (true) {
      auto spent = std::chrono::duration_cast<std::chrono::seconds>(timing->clock->steady_now() - start);
      if (spent >= kClaudePtyReattachBudget.get()) {
        if (auto client = weak.lock()) client->give_up();
        why = "gave up";
        break;
      }
      if (timing->sleep)
        timing->sleep(delay);
      else
        (void)timing->wake.wait(core::Deadline::after(delay));
      delay = std::min<core::Duration>(delay * 2, kClaudePtyReattachLongestDelay.get());
      auto client = weak.lock();
      if (!client) break;
      if (!client->remote_mode()) {
        why = "local mode";
        break;
      }
      auto targets = client->detached_targets();
      if (targets.empty()) break;
      for (const auto& target : targets)
        if (auto attached = client->reattach_target(target); !attached)
          log::warn("Background re-attach failed for remote Claude terminal {}:{}: {}", target.workspace_id,
                    target.terminal_id, attached.error());
    }
    if (timing->ended) timing->ended(why);
    // Cleared before the pending request is read, so a request that comes
    // while the driver ends either starts a driver or is seen here.
    timing->active.store(false);
    if (timing->pending.exchange(false))
      if (auto client = weak.lock()) client->request_reattach();
  }

  bool remote_mode() {
    auto state = state_ ? state_() : nullptr;
    return state && is_remote_mode(*state);
  }

  std::vector<Target> detached_targets() {
    std::vector<Target> targets;
    std::lock_guard lock(mutex_);
    bool live = socket_ && socket_->alive.load();
    for (const auto& [_, lease] : leases_)
      if (!live || lease->attached_to != socket_->number)
        targets.push_back({lease->workspace_id, lease->terminal_id, lease->session_id});
    return targets;
  }

  std::shared_ptr<std::mutex> terminal_lock(const std::string& key) {
    if (terminal_lock_) return terminal_lock_(key);
    std::lock_guard lock(mutex_);
    auto& slot = own_terminal_locks_[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
  }

  // Runs `step` on the target's lease under the terminal's and the lease's
  // locks, unless another request already dealt with it (gone, reopened,
  // attached again).
  Status with_detached_target(const Target& target, const std::function<Status(const std::shared_ptr<Lease>&)>& step) {
    auto key = lease_key(target.workspace_id, target.terminal_id);
    auto held_terminal = terminal_lock(key);
    std::lock_guard terminal(*held_terminal);
    auto lease = lookup(key);
    if (!lease) return {};
    std::lock_guard operation(lease->operation);
    if (!is_current(lease) || lease->session_id != target.session_id || attached(lease)) return {};
    return step(lease);
  }

  Status reattach_target(const Target& target) {
    return with_detached_target(target, [&](const std::shared_ptr<Lease>& lease) -> Status {
      auto again = attach(lease);
      if (again) return {};
      // The session is gone in the daemon (or the attach ended it).
      if (!is_current(lease) || remote_session_not_found(again.error())) {
        end_lease(lease, "disconnected");
        return {};
      }
      return again;
    });
  }

  void give_up() {
    for (const auto& target : detached_targets()) {
      log::warn("Giving up on remote Claude terminal {}:{} after the re-attach budget", target.workspace_id,
                target.terminal_id);
      (void)with_detached_target(target, [&](const std::shared_ptr<Lease>& lease) -> Status {
        best_effort_close(*lease);
        end_lease(lease, "reconnect_timeout");
        return {};
      });
    }
  }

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
  struct Held {
    std::deque<PtyNotification> notices;
    std::uint64_t bytes = 0;
  };
  // Under mutex_: opens waiting for their reply, attaches waiting by session,
  // and the notifications held for each session.
  int opening_ = 0;
  std::map<std::string, int> attaching_;
  std::map<std::string, Held> held_;
};

}  // namespace

terminal::RemoteClaudeTerminals remote_claude_terminals(RemoteStateSource state,
                                                        std::shared_ptr<event_sink::EventSink> sink,
                                                        std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                        ClaudeTerminalOptions options) {
  auto client = std::make_shared<ClaudeTerminalClient>(std::move(state), std::move(sink), std::move(emitter),
                                                       std::move(options));
  terminal::RemoteClaudeTerminals remote;
  remote.open = [client](const terminal::TerminalOpenRequest& request, std::optional<std::string> model) {
    return client->open(request, model);
  };
  remote.has_lease = [client](const std::string& w, const std::string& t) { return client->has_lease(w, t); };
  remote.write = [client](const std::string& w, const std::string& t, const std::string& data) {
    return client->write(w, t, data);
  };
  remote.resize = [client](const std::string& w, const std::string& t, std::uint16_t cols, std::uint16_t rows) {
    return client->resize(w, t, cols, rows);
  };
  remote.close_if_present = [client](const std::string& w, const std::string& t) {
    return client->close_if_present(w, t);
  };
  remote.cleanup = [client](const std::optional<std::string>& w) { client->cleanup(w); };
  remote.retire_for_settings = [client](const types::AppSettings& settings) { client->retire_for_settings(settings); };
  return remote;
}

}  // namespace tolvex::remote_backend
