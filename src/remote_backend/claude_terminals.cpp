#include "remote_backend/claude_terminals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_state.h"
#include "remote_backend/tcp_connect.h"
#include "types/app_settings.h"
#include "types/json_io.h"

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

std::string lease_key(const std::string& workspace_id, const std::string& terminal_id) {
  return workspace_id + ":" + terminal_id;
}

}  // namespace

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

struct Lease {
  std::string workspace_id;
  std::string terminal_id;
  std::string session_id;
  std::string lease_token;
  std::uint64_t last_seq = 0;
  std::string utf8_carry;
};

struct PendingReply {
  std::mutex mutex;
  std::optional<Result<json>> value;
  core::WakeSignal wake;
  void set(Result<json> v) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value = std::move(v);
    }
    wake.notify_one();
  }
  Result<json> wait(core::Deadline deadline) {
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (value) return *value;
      }
      if (!wake.wait(deadline)) return Err("timed out");
    }
  }
};

// One authenticated connection on the terminal channel.
struct PtySocket {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  std::mutex write_mutex;
  std::mutex pending_mutex;
  std::map<std::uint64_t, std::shared_ptr<PendingReply>> pending;
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<bool> alive{true};
  std::thread reader;

  ~PtySocket() {
    shut();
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
  void fail_pending() {
    std::map<std::uint64_t, std::shared_ptr<PendingReply>> taken;
    {
      std::lock_guard lock(pending_mutex);
      taken.swap(pending);
    }
    for (auto& [_, reply] : taken) reply->set(Err(std::string(kDisconnected)));
  }
  Result<std::shared_ptr<PendingReply>> send(std::string_view method, const json& params) {
    auto reply = std::make_shared<PendingReply>();
    auto id = next_id.fetch_add(1);
    {
      std::lock_guard lock(pending_mutex);
      if (!alive.load()) return Err(std::string(kDisconnected));
      pending.emplace(id, reply);
    }
    std::string line =
        types::write_json(json{{"id", id}, {"method", method}, {"params", params}}, types::JsonForm::Answer) + "\n";
    std::lock_guard lock(write_mutex);
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::send(socket.native_handle(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        shut();
        return Err(std::string(kDisconnected));
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return reply;
  }
};

class ClaudeTerminalClient : public std::enable_shared_from_this<ClaudeTerminalClient> {
 public:
  ClaudeTerminalClient(RemoteStateSource state, std::shared_ptr<event_sink::EventSink> sink,
                       std::shared_ptr<event_sink::FrontendEmitter> emitter)
      : state_(std::move(state)), sink_(std::move(sink)), emitter_(std::move(emitter)) {}

  // A socket found dead by this call is replaced once: the terminals attach
  // again on the new one and the request goes there.
  Result<json> call(std::string_view method, const json& params) {
    for (int attempt = 0;; ++attempt) {
      auto socket = TRY(ensure_socket());
      auto sent = socket->send(method, params);
      auto answer = sent ? (*sent)->wait(core::Deadline::infinity()) : Result<json>(Err(sent.error()));
      if (answer || answer.error() != kDisconnected || attempt > 0) return answer;
      socket->alive.store(false);
    }
  }

  Result<std::string> open(const terminal::TerminalOpenRequest& request, const std::optional<std::string>& model) {
    auto key = lease_key(request.workspace_id, request.terminal_id);
    {
      std::lock_guard lock(mutex_);
      if (auto it = leases_.find(key); it != leases_.end()) return it->second->session_id;
    }
    json params = {{"workspaceId", request.workspace_id}, {"terminalId", request.terminal_id},
                   {"cols", std::clamp<std::uint32_t>(request.cols, 0, 65535)},
                   {"rows", std::clamp<std::uint32_t>(request.rows, 0, 65535)},
                   {"model", model ? json(*model) : json(nullptr)}};
    // Output may arrive before the reply: while an open waits, the reader
    // parks every frame, and the open hands them on once its lease is in.
    std::lock_guard serial(open_mutex_);
    auto socket = TRY(ensure_socket());
    {
      std::lock_guard lock(mutex_);
      ++opening_;
    }
    auto sent = socket->send("claude_pty_open", params);
    auto result = sent ? (*sent)->wait(core::Deadline::infinity()) : Result<json>(Err(sent.error()));
    auto lease = std::make_shared<Lease>();
    if (result) {
      lease->workspace_id = request.workspace_id;
      lease->terminal_id = request.terminal_id;
      lease->session_id = result->value("sessionId", "");
      lease->lease_token = result->value("leaseToken", "");
    }
    bool usable = result && !lease->session_id.empty() && !lease->lease_token.empty();
    {
      std::lock_guard lock(mutex_);
      if (usable) leases_[key] = lease;
    }
    drain_parked();
    if (!result) return Err(result.error());
    if (!usable) return Err("invalid Claude terminal open reply");
    if (result->contains("exit")) on_exit((*result)["exit"], lease);
    return lease->session_id;
  }

  bool has_lease(const std::string& workspace_id, const std::string& terminal_id) {
    std::lock_guard lock(mutex_);
    return leases_.contains(lease_key(workspace_id, terminal_id));
  }

  Status write(const std::string& workspace_id, const std::string& terminal_id, const std::string& data) {
    auto lease = TRY(find(workspace_id, terminal_id));
    TRY(call("claude_pty_write", json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token},
                                      {"dataB64", crypto::base64_encode(data)}}));
    return {};
  }

  Status resize(const std::string& workspace_id, const std::string& terminal_id, std::uint16_t cols,
                std::uint16_t rows) {
    auto lease = TRY(find(workspace_id, terminal_id));
    TRY(call("claude_pty_resize", json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token},
                                       {"cols", cols}, {"rows", rows}}));
    return {};
  }

  Result<bool> close_if_present(const std::string& workspace_id, const std::string& terminal_id) {
    std::shared_ptr<Lease> lease;
    {
      std::lock_guard lock(mutex_);
      auto it = leases_.find(lease_key(workspace_id, terminal_id));
      if (it == leases_.end()) return false;
      lease = it->second;
      // Gone before the daemon answers, so its exit notification matches nothing.
      leases_.erase(it);
    }
    TRY(call("claude_pty_close", json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token}}));
    return true;
  }

  void cleanup(const std::optional<std::string>& workspace_id) {
    std::vector<std::shared_ptr<Lease>> taken;
    {
      std::lock_guard lock(mutex_);
      for (auto it = leases_.begin(); it != leases_.end();) {
        if (!workspace_id || it->second->workspace_id == *workspace_id) {
          taken.push_back(it->second);
          it = leases_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& lease : taken)
      (void)call("claude_pty_close", json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token}});
  }

 private:
  // Ends every lease with one "terminal-exit" each.
  void end_all_leases(const std::string& reason) {
    std::map<std::string, std::shared_ptr<Lease>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(leases_);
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

  // Hands on what was parked while this waiter waited, then stops parking
  // for it.
  void drain_parked() {
    while (true) {
      std::vector<json> parked;
      {
        std::lock_guard lock(mutex_);
        parked.swap(parked_);
        if (parked.empty()) {
          --opening_;
          return;
        }
      }
      for (const auto& message : parked) on_notification(message, true);
    }
  }

  // After a new connection: every lease asks for what it missed. Live frames
  // wait meanwhile, so each seq is shown once and in order; a lease whose
  // numbering cannot be made whole is closed, and the user reopens it.
  void reattach(PtySocket& socket) {
    std::vector<std::shared_ptr<Lease>> leases;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [_, lease] : leases_) leases.push_back(lease);
      if (leases.empty()) return;
      ++opening_;
    }
    for (const auto& lease : leases) {
      std::uint64_t after = 0;
      {
        std::lock_guard lock(mutex_);
        after = lease->last_seq;
      }
      auto sent = socket.send("claude_pty_attach",
                              json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token}, {"afterSeq", after}});
      auto result = sent ? (*sent)->wait(core::Deadline::infinity()) : Result<json>(Err(sent.error()));
      if (!result) {
        log::warn("[remote] Claude terminal {} not attached again: {}", lease->terminal_id, result.error());
        if (result.error() == "Claude terminal session not found") end_lease(lease, "disconnected");
        continue;
      }
      auto replayed = replay_frames(*result, after);
      if (!replayed) {
        log::warn("[remote] Claude terminal {} ended: {}", lease->terminal_id, replayed.error());
        {
          std::lock_guard lock(mutex_);
          auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
          if (it != leases_.end() && it->second == lease) leases_.erase(it);
        }
        (void)socket.send("claude_pty_close", json{{"sessionId", lease->session_id}, {"leaseToken", lease->lease_token}});
        continue;
      }
      for (auto& frame : *replayed)
        on_notification(json{{"method", "claude-pty-output"},
                             {"params", {{"sessionId", lease->session_id}, {"seq", frame.first},
                                         {"dataB64", crypto::base64_encode(frame.second)}}}},
                        true);
      if (result->contains("exit") && (*result)["exit"].is_object()) on_exit((*result)["exit"], lease);
    }
    drain_parked();
  }

  void end_lease(const std::shared_ptr<Lease>& lease, const std::string& reason) {
    {
      std::lock_guard lock(mutex_);
      auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
      if (it == leases_.end() || it->second != lease) return;
      leases_.erase(it);
    }
    emit_exit(*lease, reason, std::nullopt);
  }

  // The attach's frames, checked whole and contiguous after `after`.
  static Result<std::vector<std::pair<std::uint64_t, std::string>>> replay_frames(const json& result,
                                                                                  std::uint64_t after) {
    TRY(validate_claude_pty_attach_replay(result, after));
    std::vector<std::pair<std::uint64_t, std::string>> frames;
    for (const auto& frame : result["replay"]) {
      auto data = frame.find("dataB64");
      if (data == frame.end() || !data->is_string()) return Err("Remote Claude terminal replay frame is missing dataB64");
      auto bytes = crypto::base64_decode(data->get<std::string>());
      if (!bytes) return Err("Remote Claude terminal replay contains invalid Base64");
      frames.emplace_back(frame["seq"].get<std::uint64_t>(), std::move(*bytes));
    }
    return frames;
  }

  Result<std::shared_ptr<Lease>> find(const std::string& workspace_id, const std::string& terminal_id) {
    std::lock_guard lock(mutex_);
    auto it = leases_.find(lease_key(workspace_id, terminal_id));
    if (it == leases_.end()) return Err("Terminal session not found");
    return it->second;
  }

  Result<std::shared_ptr<PtySocket>> ensure_socket() {
    std::lock_guard connecting(connect_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (socket_ && socket_->alive.load()) return socket_;
    }
    auto state = state_ ? state_() : nullptr;
    if (!state) return Err(std::string(kDisconnected));
    auto config = RemoteBackendConfig::from_settings(state->app_settings.get());
    if (config.backend_mode != types::BackendMode::Remote) {
      end_all_leases("local_mode");
      return Err(std::string(kDisabledInLocalMode));
    }
    auto socket = std::make_shared<PtySocket>();
    if (auto connected = connect_tcp(socket->io, socket->socket, config.endpoint.host, kClaudePtyConnectTimeout.get());
        !connected)
      return Err("remote Claude terminal connect failed: " + connected.error());
    // The timed connect left the descriptor non-blocking; the reader thread blocks.
    int fd = socket->socket.native_handle();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::weak_ptr<ClaudeTerminalClient> weak = weak_from_this();
    socket->reader = std::thread([weak, socket = std::weak_ptr<PtySocket>(socket), fd = socket->socket.native_handle()] {
      read_loop(weak, socket, fd);
    });
    auto auth = socket->send("auth", json{{"channel", "claude-pty"},
                                          {"token", config.token ? json(*config.token) : json(nullptr)}});
    auto answer = auth ? (*auth)->wait(core::Deadline::after(kClaudePtyAuthTimeout.get())) : Result<json>(Err(auth.error()));
    std::optional<std::string> refused;
    if (!answer)
      refused = answer.error() == "timed out" ? "Timed out authenticating isolated Claude PTY channel" : answer.error();
    else if (!answer->is_object() || answer->value("channel", json()) != json("claude-pty"))
      refused = "remote daemon does not support an isolated Claude PTY channel";
    if (refused) {
      socket->shut();
      // Terminals of an earlier connection cannot come back through this one.
      end_all_leases("disconnected");
      return Err(*refused);
    }
    // Terminals opened on another daemon end: their sessions are not here.
    if (endpoint_ && !(*endpoint_ == config.endpoint)) end_all_leases("endpoint_changed");
    endpoint_ = config.endpoint;
    {
      std::lock_guard lock(mutex_);
      socket_ = socket;
    }
    reattach(*socket);
    return socket;
  }

  static void read_loop(std::weak_ptr<ClaudeTerminalClient> weak, std::weak_ptr<PtySocket> weak_socket, int fd) {
    std::string buffer;
    char chunk[16384];
    while (true) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (auto nl = buffer.find('\n', start); nl != std::string::npos; nl = buffer.find('\n', start)) {
        std::string_view line(buffer.data() + start, nl - start);
        start = nl + 1;
        auto parsed = types::parse_json_text(line);
        if (!parsed || !parsed->is_object()) continue;
        if (auto id = parsed->find("id"); id != parsed->end() && id->is_number_unsigned()) {
          auto socket = weak_socket.lock();
          if (!socket) return;
          std::shared_ptr<PendingReply> reply;
          {
            std::lock_guard lock(socket->pending_mutex);
            auto it = socket->pending.find(id->get<std::uint64_t>());
            if (it == socket->pending.end()) continue;
            reply = it->second;
            socket->pending.erase(it);
          }
          if (auto error = parsed->find("error"); error != parsed->end())
            reply->set(Err(error->is_object() ? error->value("message", "remote error") : "remote error"));
          else
            reply->set(parsed->value("result", json()));
        } else if (auto client = weak.lock()) {
          client->on_notification(*parsed, false);
        }
      }
      buffer.erase(0, start);
    }
    if (auto socket = weak_socket.lock()) {
      socket->alive.store(false);
      socket->fail_pending();
    }
  }

  void on_notification(const json& message, bool parked_pass) {
    auto method = message.value("method", "");
    const json params = message.value("params", json::object());
    if (!params.is_object()) return;
    auto session_id = params.value("sessionId", "");
    std::shared_ptr<Lease> lease;
    {
      std::lock_guard lock(mutex_);
      if (opening_ > 0 && !parked_pass) {
        parked_.push_back(message);
        return;
      }
      for (const auto& [_, l] : leases_)
        if (l->session_id == session_id) lease = l;
      if (!lease) return;
    }
    if (method == "claude-pty-output") {
      std::string text;
      std::uint64_t seq = 0;
      {
        std::lock_guard lock(mutex_);
        if (!params.contains("seq") || !params["seq"].is_number_unsigned()) return;
        seq = params["seq"].get<std::uint64_t>();
        if (seq <= lease->last_seq) return;  // seen already
        lease->last_seq = seq;
        auto bytes = crypto::base64_decode(params.value("dataB64", ""));
        if (!bytes) return;
        text = decode_terminal_utf8(lease->utf8_carry, *bytes);
      }
      if (text.empty() || !sink_) return;
      sink_->emit_terminal_output(event_sink::TerminalOutput{.workspace_id = lease->workspace_id,
                                                             .terminal_id = lease->terminal_id,
                                                             .data = std::move(text),
                                                             .seq = seq,
                                                             .session_id = lease->session_id});
    } else if (method == "claude-pty-exit") {
      on_exit(params, lease);
    }
  }

  // One "terminal-exit" per lease: only the call that removes it emits.
  void on_exit(const json& exit, const std::shared_ptr<Lease>& lease) {
    {
      std::lock_guard lock(mutex_);
      auto it = leases_.find(lease_key(lease->workspace_id, lease->terminal_id));
      if (it == leases_.end() || it->second != lease) return;
      leases_.erase(it);
    }
    std::string reason = "exited";
    if (auto r = exit.find("reason"); r != exit.end() && r->is_string() && !unicode::trim(r->get<std::string>()).empty())
      reason = r->get<std::string>();
    std::optional<std::int64_t> code;
    if (auto c = exit.find("exitCode"); c != exit.end() && c->is_number_integer() &&
                                        (c->is_number_unsigned() ? c->get<std::uint64_t>() <= INT64_MAX : true))
      code = c->get<std::int64_t>();
    emit_exit(*lease, reason, code);
  }

  RemoteStateSource state_;
  std::shared_ptr<event_sink::EventSink> sink_;
  std::shared_ptr<event_sink::FrontendEmitter> emitter_;
  std::mutex connect_mutex_;
  std::mutex open_mutex_;
  std::mutex mutex_;
  std::shared_ptr<PtySocket> socket_;
  std::optional<RemoteBackendEndpoint> endpoint_;  // of the last confirmed socket
  std::map<std::string, std::shared_ptr<Lease>> leases_;
  int opening_ = 0;             // opens and re-attaches waiting; under mutex_
  std::vector<json> parked_;   // under mutex_
};

}  // namespace

terminal::RemoteClaudeTerminals remote_claude_terminals(RemoteStateSource state,
                                                        std::shared_ptr<event_sink::EventSink> sink,
                                                        std::shared_ptr<event_sink::FrontendEmitter> emitter) {
  auto client = std::make_shared<ClaudeTerminalClient>(std::move(state), std::move(sink), std::move(emitter));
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
  return remote;
}

}  // namespace tolvex::remote_backend
