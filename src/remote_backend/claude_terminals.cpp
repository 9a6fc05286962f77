/*
 * Runs terminals that live in a remote daemon and offers their operations as callbacks bound to
 * one shared client. An open terminal is a lease in leases_, and a request looks it up, takes its
 * operation lock, attaches it to the current connection if needed and sends through lease_request.
 * Output is numbered by seq, so an attach can ask for what was missed and check that the replay
 * joins up with the live frames. mutex_ guards the shared maps and lease state for short moments
 * and is not held across requests, while connect_mutex_ covers connecting and retiring.
 */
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
#include "remote_backend/claude_terminal_client.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_mode.h"
#include "remote_backend/remote_state.h"
#include "remote_backend/tcp_connect.h"
#include "rpc_wire/line_buffer.h"
#include "types/app_settings.h"
#include "types/json_io.h"


const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::remote_backend::pty_wire::Notice>::schema() {
  using R = tolvex::remote_backend::pty_wire::Notice;
  // The static local is built on the first call, and the language makes that initialization
  // thread-safe.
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
  // seq is marked Required because deliver decides by it whether a frame is new.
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
  // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass U+10FFFF, so
  // those bytes fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Looks for the phrase anywhere and in any letter case, so extra text around the message does not
// matter. Callers take a match to mean that the session is already gone, which makes a close
// succeed.
bool remote_session_not_found(std::string_view error) {
  return core::ascii_lower(error).find("claude terminal session not found") != std::string::npos;
}

// A match makes request_for and the two close paths mark the lease detached, attach it again and
// repeat the request once.
bool remote_session_attached_elsewhere(std::string_view error) {
  return core::ascii_lower(error).find("claude terminal is attached elsewhere") != std::string::npos;
}

// Joins the bytes carried over with the new frame and returns valid UTF-8. If a frame ends in C3,
// that byte goes to carry, and when the next frame starts with A9 the two come out together as one
// character.
std::string decode_terminal_utf8(std::string& carry, std::string_view bytes) {
  std::string all = std::move(carry);
  carry.clear();
  all.append(bytes);
  // A character cut at the end of the frame waits for the next one; a cut
  // that can never complete is left to the replacement below.
  std::size_t keep_from = all.size();
  // A UTF-8 character has at most 4 bytes, so a cut one leaves at most 3 at the end.
  for (std::size_t back = 1; back <= 3 && back <= all.size(); ++back) {
    std::size_t at = all.size() - back;
    auto c = static_cast<unsigned char>(all[at]);
    // Continuation bytes are passed over to reach the lead byte of the last character.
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

// Accepts a replay that brings nothing when nothing is new, or an unbroken run that ends at
// currentSeq. After seq 5 with currentSeq 8, frames 6, 7, 8 pass and 7, 8 fail.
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
  // With after_seq 0 the run may start anywhere, so frames 31 to 40 with currentSeq 40 pass for a
  // lease that has shown nothing yet.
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

namespace claude_pty {

// Reads the envelope first and then the session id from its params. The params are passed on
// whole, since output and exit notices carry different fields, which on_notification picks out
// later.
Result<PtyNotification> read_notification(const json& message) {
  auto notice = TRY(types::record_from_json_value<pty_wire::Notice>(message));
  if (!notice.params.is_object()) return Err("notification params must be an object");
  auto session = TRY(types::record_from_json_value<pty_wire::NoticeSession>(notice.params));
  return PtyNotification{
      .method = std::move(notice.method), .session_id = std::move(session.session_id), .params = std::move(notice.params)};
}

// Keeps the terminal's present session if it can still be used and otherwise opens a new one. The
// operation lock ends with the inner block, so it is not held while open_new runs.
Result<std::string> ClaudeTerminalClient::open(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model) {
  if (auto lease = lookup(lease_key(request.workspace_id, request.terminal_id))) {
    std::lock_guard operation(lease->operation);
    // Another thread may have closed or replaced the lease while this one waited for the operation
    // lock.
    if (is_current(lease))
      if (auto reused = TRY(reuse(lease))) return *reused;
  }
  return open_new(request, model);
}

bool ClaudeTerminalClient::has_lease(const std::string& workspace_id, const std::string& terminal_id) {
  return lookup(lease_key(workspace_id, terminal_id)) != nullptr;
}

Status ClaudeTerminalClient::write(const std::string& workspace_id, const std::string& terminal_id, const std::string& data) {
  return request_for(workspace_id, terminal_id, "claude_pty_write", [&](const Lease& lease) {
    auto params = lease.token_params();
    // Terminal data can be arbitrary bytes, which a JSON string cannot carry, hence Base64.
    params["dataB64"] = crypto::base64_encode(data);
    return params;
  });
}

Status ClaudeTerminalClient::resize(const std::string& workspace_id, const std::string& terminal_id, std::uint16_t cols,
              std::uint16_t rows) {
  return request_for(workspace_id, terminal_id, "claude_pty_resize", [&](const Lease& lease) {
    auto params = lease.token_params();
    params["cols"] = cols;
    params["rows"] = rows;
    return params;
  });
}

// False means there was no lease at all. A lease that vanished while waiting for the lock, or a
// session the daemon no longer knows, counts as closed and gives true.
Result<bool> ClaudeTerminalClient::close_if_present(const std::string& workspace_id, const std::string& terminal_id) {
  auto lease = lookup(lease_key(workspace_id, terminal_id));
  if (!lease) return false;
  std::lock_guard operation(lease->operation);
  if (!is_current(lease)) return true;
  // Set before the request, because the exit notice that the close causes may arrive ahead of the
  // reply and must not be reported as an unexpected end.
  set_closing(lease, true);
  auto closed = lease_request(lease, "claude_pty_close", lease->token_params());
  if (!closed && remote_session_attached_elsewhere(closed.error())) {
    detach(lease);
    if (auto attached = ensure_attached(lease); !attached) {
      // The terminal lives on after a failed close, so its later exit must be reported again.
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

// Closes the terminals of one workspace, or all of them without an id. It connects first under its
// own time limit, so the parallel closes find a connection ready and do not queue up to make one.
void ClaudeTerminalClient::cleanup(const std::optional<std::string>& workspace_id) {
  std::vector<std::shared_ptr<Lease>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [_, lease] : leases_)
      if (!workspace_id || lease->workspace_id == *workspace_id) targets.push_back(lease);
  }
  if (targets.empty()) return;
  auto connected = bounded(kClaudePtyCleanupConnect.get(), [self = shared_from_this()] { (void)self->ensure_socket(); });
  // False here means the time ran out. A connect that failed quickly still counts as finished, and
  // the closes below then report their own errors.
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
  // Shared with the workers, because a slow one may finish after this function has timed out and
  // returned.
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
  // One deadline covers all closes together. Workers that miss it are not stopped and finish by
  // themselves.
  if (!core::wait_until(lock, closes->cv, core::Deadline::after(kClaudePtyCleanupClose.get()),
                        [&] { return closes->left == 0; }))
    log::warn("Timed out closing remote Claude terminal sessions");
}

void ClaudeTerminalClient::retire_for_settings(const types::AppSettings& settings) {
  // Held throughout, so ensure_socket cannot set up a new connection between reading endpoint_ and
  // retiring.
  std::lock_guard connecting(connect_mutex_);
  std::optional<RemoteBackendEndpoint> endpoint;
  {
    std::lock_guard lock(mutex_);
    endpoint = endpoint_;
  }
  // No endpoint is recorded until a login succeeds, so there is nothing to retire.
  if (!endpoint) return;
  if (auto reason = remote_backend_retire_reason(*endpoint, settings))
    retire_all(std::string(retire_reason_text(*reason)));
}

// The same key serves leases_ and the terminal locks, for example "w1:t1" for workspace w1 and
// terminal t1.
std::string ClaudeTerminalClient::lease_key(const std::string& workspace_id, const std::string& terminal_id) {
  return workspace_id + ":" + terminal_id;
}

// The lease returned may be removed at any moment after the lock is released. Callers that go on
// to use it therefore take its operation lock and ask is_current again.
std::shared_ptr<Lease> ClaudeTerminalClient::lookup(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = leases_.find(key);
  return it == leases_.end() ? nullptr : it->second;
}

bool ClaudeTerminalClient::is_current(const std::shared_ptr<Lease>& lease) {
  std::lock_guard lock(mutex_);
  auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
  // Compares the lease objects and not just the key, because a reopened terminal has a new lease
  // under the same key.
  return it != leases_.end() && it->second == lease;
}

// Returns true to the one caller that really removed the lease. end_lease and attach rely on this
// to report an exit once when several threads end a terminal together.
bool ClaudeTerminalClient::remove_lease(const std::shared_ptr<Lease>& lease) {
  std::lock_guard lock(mutex_);
  auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
  if (it == leases_.end() || it->second != lease) return false;
  leases_.erase(it);
  return true;
}

void ClaudeTerminalClient::end_lease(const std::shared_ptr<Lease>& lease, const std::string& reason,
               std::optional<std::int64_t> code) {
  if (remove_lease(lease)) emit_exit(*lease, reason, code);
}

void ClaudeTerminalClient::set_closing(const std::shared_ptr<Lease>& lease, bool closing) {
  std::lock_guard lock(mutex_);
  lease->closing = closing;
}

// Zero matches no connection in attached, so the next ensure_attached sends a new attach.
void ClaudeTerminalClient::detach(const std::shared_ptr<Lease>& lease) {
  std::lock_guard lock(mutex_);
  lease->attached_to = 0;
}

bool ClaudeTerminalClient::attached(const std::shared_ptr<Lease>& lease) {
  std::lock_guard lock(mutex_);
  // A lease counts as attached only on the connection that is current and alive. If it was
  // attached on connection 3 and the current one is 4, it has to attach again.
  return lease->attached_to != 0 && socket_ && socket_->alive.load() && lease->attached_to == socket_->number;
}

// Runs fn on its own thread and waits at most limit for it. After a timeout fn carries on, so it
// must own everything it uses, which is why callers capture a shared pointer to the client.
bool ClaudeTerminalClient::bounded(core::Duration limit, std::function<void()> fn) {
  auto done = std::make_shared<core::WakeSignal>();
  core::spawn_detached("claude-pty-bounded", [fn = std::move(fn), done] {
    fn();
    done->notify_one();
  });
  return done->wait(core::Deadline::after(limit));
}

// Returns the session id if the lease can be kept, and an empty value if the caller should open a
// new session. The caller holds the operation lock.
Result<std::optional<std::string>> ClaudeTerminalClient::reuse(const std::shared_ptr<Lease>& lease) {
  auto socket = TRY(ensure_socket());
  if (!(socket->endpoint == lease->endpoint)) {
    // The lease belongs to another daemon, so it is dropped without an exit event and a new
    // session takes its place.
    remove_lease(lease);
    return std::optional<std::string>();
  }
  if (attached(lease)) return std::optional<std::string>(lease->session_id);
  auto again = attach(lease);
  if (again) return std::optional<std::string>(lease->session_id);
  // Any other failure goes back to the caller, and no second session is opened in its place.
  if (!remote_session_not_found(again.error())) return Err(again.error());
  remove_lease(lease);
  return std::optional<std::string>();
}

Result<std::string> ClaudeTerminalClient::open_new(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model) {
  json params = {{"workspaceId", request.workspace_id}, {"terminalId", request.terminal_id},
                 {"cols", std::clamp<std::uint32_t>(request.cols, 0, 65535)},
                 {"rows", std::clamp<std::uint32_t>(request.rows, 0, 65535)},
                 {"model", model ? json(*model) : json(nullptr)}};
  // Output may arrive before the reply: while an open waits, the reader
  // holds the frames of sessions it has no lease for, and the open hands on
  // its own once its lease is in. Opens go one at a time.
  std::lock_guard serial(open_mutex_);
  auto socket = TRY(ensure_socket());
  // Must come before the request, or output that overtakes the reply would be dropped as belonging
  // to no one.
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
      // A blank id or token is as useless as a missing one, since later requests and notices are
      // matched by them.
      if (unicode::trim(text).empty()) {
        missing = key;
        break;
      }
      (std::string_view(key) == "sessionId" ? lease->session_id : lease->lease_token) = text;
    }
  }
  bool usable = result && !missing;
  // The lease goes in before end_open_hold, so the queued frames find it when they are released.
  if (usable) {
    std::lock_guard lock(mutex_);
    lease->attached_to = socket->number;
    leases_[lease_key(lease->workspace_id, lease->terminal_id)] = lease;
  }
  end_open_hold(usable ? std::optional<std::string>(lease->session_id) : std::nullopt);
  if (usable) ask_driver_for(socket);
  if (!result) return Err(result.error());
  if (missing) return Err("Remote Claude terminal response is missing " + *missing);
  // Handled after the queued output has been released, so the terminal shows its last text before
  // its exit.
  if (auto exit = result->find("exit"); exit != result->end() && exit->is_object()) on_exit(*exit, lease);
  // The exit may have come in this reply or among the released notices. Either way the lease is
  // gone and the open must not report success.
  if (!is_current(lease)) return Err("Claude terminal session ended during startup");
  return lease->session_id;
}

// The caller holds the operation lock, so two threads do not attach the same lease at once. The
// check after attach is needed because the attach reply itself may carry an exit that removes the
// lease.
Status ClaudeTerminalClient::ensure_attached(const std::shared_ptr<Lease>& lease) {
  if (!is_current(lease)) return Err(std::string(kSessionNotFound));
  if (attached(lease)) return {};
  TRY(attach(lease));
  if (!is_current(lease)) return Err("Claude terminal session has ended");
  return {};
}

// The common path of write and resize. Holding the operation lock until the reply keeps the
// requests of one terminal from overlapping.
Status ClaudeTerminalClient::request_for(const std::string& workspace_id, const std::string& terminal_id, std::string_view method,
                   const std::function<json(const Lease&)>& params) {
  auto lease = lookup(lease_key(workspace_id, terminal_id));
  if (!lease) return Err("Terminal session not found");
  std::lock_guard operation(lease->operation);
  TRY(ensure_attached(lease));
  auto answer = lease_request(lease, method, params(*lease));
  if (!answer && remote_session_attached_elsewhere(answer.error())) {
    detach(lease);
    TRY(ensure_attached(lease));
    // The parameters are built again from the lease for the repeat. A second refusal goes to the
    // caller.
    answer = lease_request(lease, method, params(*lease));
  }
  if (!answer) return Err(answer.error());
  return {};
}

// Sends a request and waits for its answer. A failed send is tried once more on a new connection.
// If the connection drops after sending, the request is not repeated, because the daemon may have
// acted on it and a write would then be typed twice.
Result<json> ClaudeTerminalClient::lease_request(const std::shared_ptr<Lease>& lease, std::string_view method, const json& params) {
  for (int attempt = 0;; ++attempt) {
    auto socket = TRY(ensure_socket());
    if (!(socket->endpoint == lease->endpoint)) return Err(std::string(kEndpointChanged));
    // Read before sending, since on_lost marks the socket dead and the lease would then look
    // detached.
    bool was_attached = attached(lease);
    auto reply = socket->send(method, params);
    if (!reply) {
      on_lost(socket);
      if (attempt > 0) return Err(std::string(kDisconnected));
      // The replacement connection does not have this terminal yet, so it is attached before the
      // second try. A lease that was not attached before is sent without this step.
      if (was_attached) TRY(ensure_attached(lease));
      continue;
    }
    auto answer = await_reply(*reply, core::Deadline::infinity());
    if (!answer && answer.error() == kDisconnected) on_lost(socket);
    return answer;
  }
}

// Attaches the lease to the current connection and fills in the output missed since last_seq. Live
// frames are held from before the request until the replay has been delivered, which keeps the
// output in order. The caller holds the operation lock.
Status ClaudeTerminalClient::attach(const std::shared_ptr<Lease>& lease) {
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
  // The replay can be sound in itself and still leave a hole before the live frames now waiting,
  // so both are checked together.
  if (frames) {
    if (auto whole = check_follows_on(*lease, *frames); !whole) frames = std::unexpected(whole.error());
  }
  if (!frames) {
    // Out first, so nothing of this attach is shown.
    bool removed = remove_lease(lease);
    end_attach_hold(lease->session_id);
    log::warn("[remote] Claude terminal {}:{} ended: {}", lease->workspace_id, lease->terminal_id, frames.error());
    best_effort_close(*lease);
    // Another thread may have ended the lease already, and it has then sent the exit event itself.
    if (removed) emit_exit(*lease, "disconnected", std::nullopt);
    return Err(frames.error());
  }
  {
    // Set before delivering, so other callers see the lease as attached to this connection.
    std::lock_guard lock(mutex_);
    lease->attached_to = socket->number;
  }
  // The replay goes first and the held frames follow. Those present in both are dropped by
  // deliver.
  for (auto& [seq, bytes] : *frames) deliver(lease, seq, bytes);
  end_attach_hold(lease->session_id);
  ask_driver_for(socket);
  // Comes last, because on_exit removes the lease and output after that would find no owner.
  if (auto exit = result->find("exit"); exit != result->end()) on_exit(*exit, lease);
  return {};
}

// Checks the whole reply before anything is delivered, so a bad frame near the end does not leave
// half a replay on the screen.
Result<std::vector<std::pair<std::uint64_t, std::string>>> ClaudeTerminalClient::attach_frames(const json& result,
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
    // The validation above has established that seq is there. That matters because indexing a
    // const JSON object with a missing key is undefined.
    frames.emplace_back(frame["seq"].get<std::uint64_t>(), std::move(*bytes));
  }
  if (auto exit = result.find("exit"); exit != result.end() && !exit->is_object())
    return Err("Remote Claude terminal exit snapshot must be an object");
  return frames;
}

// Checks that last_seq, the replay and the held live frames form one run. With last_seq 5, replay
// 6, 7 and held 7, 8, the sorted list 6, 7, 7, 8 passes and the second 7 is skipped. If 9 were
// held in place of 8, the check fails expecting 8.
Status ClaudeTerminalClient::check_follows_on(const Lease& lease, const std::vector<std::pair<std::uint64_t, std::string>>& frames) {
  std::vector<std::uint64_t> seqs;
  std::uint64_t last = 0;
  {
    // Covers the loop over held_.notices too, as its pointers lead into the shared queue.
    std::lock_guard lock(mutex_);
    last = lease.last_seq;
    for (const auto* notice : held_.notices(lease.session_id))
      if (auto seq = HeldOutput::seq_of(*notice)) seqs.push_back(*seq);
  }
  for (const auto& frame : frames) seqs.push_back(frame.first);
  if (seqs.empty()) return {};
  std::ranges::sort(seqs);
  // With nothing shown yet, the run starts at the lowest seq present: for a first seq of 31 the
  // value is 30.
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

// Asks the daemon to close the session and ignores the outcome, waiting no longer than its limit.
// The token parameters are taken beforehand, so the detached thread does not touch the lease.
void ClaudeTerminalClient::best_effort_close(const Lease& lease) {
  bounded(kClaudePtyBestEffortClose.get(), [self = shared_from_this(), params = lease.token_params()] {
    if (auto socket = self->ensure_socket()) (void)(*socket)->request("claude_pty_close", params);
  });
}

// The close used by cleanup. Unlike close_if_present it attaches before the first close request,
// and it runs on a thread of its own for each lease.
Status ClaudeTerminalClient::close_for_cleanup(const std::shared_ptr<Lease>& lease) {
  std::lock_guard operation(lease->operation);
  if (!is_current(lease)) return {};
  set_closing(lease, true);
  // The session must be this connection's before it can be closed.
  if (!attached(lease)) (void)attach(lease);
  // A failed attach is not an error by itself, as the close is still tried. But attach may have
  // ended the lease, and then nothing is left to close.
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

// Ends the connection and all its terminals for one reason. Both callers hold connect_mutex_, so
// no new connection appears meanwhile. The maps are emptied first, so exit notices caused by the
// closes find no lease and each terminal is reported once, at the end.
void ClaudeTerminalClient::retire_all(const std::string& reason) {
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
      // All closes are sent before any reply is awaited, and the replies share one deadline, so
      // ten terminals wait no longer than one.
      for (const auto& [_, lease] : taken)
        if (auto reply = socket->send("claude_pty_close", lease->token_params())) replies.push_back(std::move(*reply));
      auto deadline = core::Deadline::after(kClaudePtyBestEffortClose.get());
      for (auto& reply : replies) (void)reply.wait(deadline);
    }
    // Retired after the replies, because the close requests still need the connection.
    socket->retire();
    socket->fail_pending();
  }
  for (const auto& [_, lease] : taken) emit_exit(*lease, reason, std::nullopt);
}

// Callers do not hold mutex_ here, so a listener that calls back into the client does not block on
// it.
void ClaudeTerminalClient::emit_exit(const Lease& lease, const std::string& reason, std::optional<std::int64_t> code) {
  if (!emitter_) return;
  event_sink::TerminalExit record{.workspace_id = lease.workspace_id,
                                  .terminal_id = lease.terminal_id,
                                  .session_id = lease.session_id,
                                  .reason = reason,
                                  .exit_code = code};
  (void)event_sink::emit_record(*emitter_, event_sink::kTerminalExitEventName, record);
}

}  // namespace claude_pty

terminal::RemoteClaudeTerminals remote_claude_terminals(RemoteStateSource state,
                                                        std::shared_ptr<event_sink::EventSink> sink,
                                                        std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                        ClaudeTerminalOptions options) {
  // The callbacks below share ownership, so the client lives at least as long as any of them. It
  // has to be in a shared pointer, because its background work relies on shared_from_this and
  // weak_from_this.
  auto client = std::make_shared<claude_pty::ClaudeTerminalClient>(std::move(state), std::move(sink), std::move(emitter),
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
