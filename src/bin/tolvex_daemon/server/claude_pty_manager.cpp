#include "bin/tolvex_daemon/server/claude_pty_manager.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "agent_cli/discovery.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/process.h"
#include "core/unicode.h"

namespace tolvex::daemon {

using nlohmann::json;

namespace {

constexpr std::string_view kInvalidRequest = "Invalid Claude terminal request";
constexpr std::string_view kNotFound = "Claude terminal session not found";
constexpr std::string_view kElsewhere = "Claude terminal is attached elsewhere";
constexpr std::size_t kMaxInputB64 = 87'384;
constexpr std::size_t kMaxInputBytes = 65'536;
constexpr std::size_t kReadBuffer = 8192;

// The request's values in key order, from an object with exactly those keys
// (only `optional_last` may be left out) or an array of exactly that length.
std::optional<std::vector<const json*>> request_values(const json& params, std::span<const std::string_view> keys,
                                                       bool optional_last) {
  static const json null_value;
  std::vector<const json*> values;
  if (params.is_array()) {
    if (params.size() != keys.size()) return std::nullopt;
    for (const auto& v : params) values.push_back(&v);
    return values;
  }
  if (!params.is_object()) return std::nullopt;
  for (const auto& [key, _] : params.items())
    if (std::ranges::find(keys, std::string_view(key)) == keys.end()) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto it = params.find(std::string(keys[i]));
    if (it == params.end()) {
      if (!(optional_last && i + 1 == keys.size())) return std::nullopt;
      values.push_back(&null_value);
    } else {
      values.push_back(&*it);
    }
  }
  return values;
}

std::optional<std::string> text_value(const json* v) {
  if (!v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint16_t> u16_value(const json* v) {
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n <= 65535) return static_cast<std::uint16_t>(n);
  } else if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> u64_value(const json* v) {
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// Both ids and the token of a session request.
template <class R>
std::optional<R> session_request(const std::vector<const json*>& v) {
  auto id = text_value(v[0]);
  auto token = text_value(v[1]);
  if (!id || !token) return std::nullopt;
  R r;
  r.session_id = *id;
  r.lease_token = *token;
  return r;
}

std::uint16_t clamp_size(std::uint16_t v) { return static_cast<std::uint16_t>(std::clamp<int>(v, 2, 1000)); }

std::optional<std::string> login_shell() {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_shell || !*found->pw_shell) return std::nullopt;
  return std::string(found->pw_shell);
}

Status write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("write failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

json exit_json(const ClaudePtyExit& exit) {
  json out = {{"reason", exit.reason}};
  if (exit.exit_code) out["exitCode"] = *exit.exit_code;
  return out;
}

}  // namespace

Result<ClaudePtyOpenRequest> parse_claude_pty_open(const json& params) {
  static constexpr std::array<std::string_view, 5> keys = {"workspaceId", "terminalId", "cols", "rows", "model"};
  auto v = request_values(params, keys, true);
  if (!v) return Err(std::string(kInvalidRequest));
  auto ws = text_value((*v)[0]);
  auto term = text_value((*v)[1]);
  auto cols = u16_value((*v)[2]);
  auto rows = u16_value((*v)[3]);
  const json* model = (*v)[4];
  if (!ws || !term || !cols || !rows || !(model->is_null() || model->is_string())) return Err(std::string(kInvalidRequest));
  return ClaudePtyOpenRequest{*ws, *term, *cols, *rows,
                              model->is_null() ? std::nullopt : std::optional<std::string>(model->get<std::string>())};
}

Result<ClaudePtyAttachRequest> parse_claude_pty_attach(const json& params) {
  static constexpr std::array<std::string_view, 3> keys = {"sessionId", "leaseToken", "afterSeq"};
  auto v = request_values(params, keys, false);
  if (!v) return Err(std::string(kInvalidRequest));
  auto r = session_request<ClaudePtyAttachRequest>(*v);
  auto after = u64_value((*v)[2]);
  if (!r || !after) return Err(std::string(kInvalidRequest));
  r->after_seq = *after;
  return *r;
}

Result<ClaudePtyWriteRequest> parse_claude_pty_write(const json& params) {
  static constexpr std::array<std::string_view, 3> keys = {"sessionId", "leaseToken", "dataB64"};
  auto v = request_values(params, keys, false);
  if (!v) return Err(std::string(kInvalidRequest));
  auto r = session_request<ClaudePtyWriteRequest>(*v);
  auto data = text_value((*v)[2]);
  if (!r || !data) return Err(std::string(kInvalidRequest));
  r->data_b64 = std::move(*data);
  return *r;
}

Result<ClaudePtyResizeRequest> parse_claude_pty_resize(const json& params) {
  static constexpr std::array<std::string_view, 4> keys = {"sessionId", "leaseToken", "cols", "rows"};
  auto v = request_values(params, keys, false);
  if (!v) return Err(std::string(kInvalidRequest));
  auto r = session_request<ClaudePtyResizeRequest>(*v);
  auto cols = u16_value((*v)[2]);
  auto rows = u16_value((*v)[3]);
  if (!r || !cols || !rows) return Err(std::string(kInvalidRequest));
  r->cols = *cols;
  r->rows = *rows;
  return *r;
}

Result<ClaudePtyCloseRequest> parse_claude_pty_close(const json& params) {
  static constexpr std::array<std::string_view, 2> keys = {"sessionId", "leaseToken"};
  auto v = request_values(params, keys, false);
  if (!v) return Err(std::string(kInvalidRequest));
  auto r = session_request<ClaudePtyCloseRequest>(*v);
  if (!r) return Err(std::string(kInvalidRequest));
  return *r;
}

Status validate_claude_pty_identifier(std::string_view key, std::string_view value) {
  auto trimmed = unicode::trim(value);
  bool ok = !trimmed.empty() && trimmed.size() <= 256;
  // Control characters: C0, DEL and C1 (U+0080..U+009F is C2 80..C2 9F in UTF-8).
  for (std::size_t i = 0; ok && i < trimmed.size(); ++i) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x20 || c == 0x7F) ok = false;
    if (c == 0xC2 && i + 1 < trimmed.size()) {
      auto next = static_cast<unsigned char>(trimmed[i + 1]);
      if (next >= 0x80 && next <= 0x9F) ok = false;
    }
  }
  if (!ok) return Err("Invalid Claude terminal " + std::string(key));
  return {};
}

std::string generate_lease_token() {
  std::string token;
  for (int i = 0; i < 2; ++i)
    for (char c : crypto::uuid_v4())
      if (c != '-') token += c;
  return token;
}

bool lease_token_matches(std::string_view given, std::string_view expected) {
  std::size_t diff = given.size() ^ expected.size();
  std::size_t n = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff |= static_cast<std::size_t>(a ^ b);
  }
  return diff == 0;
}

json ClaudePtySessionReply::to_json() const {
  json frames = json::array();
  for (const auto& f : replay) frames.push_back({{"seq", f.seq}, {"dataB64", f.data_b64}});
  json out = {{"sessionId", session_id}, {"leaseToken", lease_token}, {"currentSeq", current_seq},
              {"replay", std::move(frames)}};
  if (exit) out["exit"] = exit_json(*exit);
  return out;
}

void ClaudePtyReplayBuffer::push(ClaudePtyFrame frame, std::size_t raw_bytes) {
  frames_.emplace_back(std::move(frame), raw_bytes);
  total_ = total_ + raw_bytes < total_ ? SIZE_MAX : total_ + raw_bytes;
  while (total_ > limit_) {
    if (frames_.empty()) {
      total_ = 0;
      break;
    }
    total_ -= std::min(total_, frames_.front().second);
    frames_.pop_front();
  }
}

std::vector<ClaudePtyFrame> ClaudePtyReplayBuffer::after(std::uint64_t seq) const {
  std::vector<ClaudePtyFrame> out;
  for (const auto& [frame, _] : frames_)
    if (frame.seq > seq) out.push_back(frame);
  return out;
}

struct ClaudePtyManager::Session {
  std::string workspace_id;
  std::string terminal_id;
  std::string session_id;
  std::string lease_token;

  struct State {
    ClaudePtyReplayBuffer replay;
    std::uint64_t current_seq = 0;
    std::optional<std::string> attached_connection;
    std::optional<ClaudePtyExit> exit;
    std::optional<ClaudePtyInstant> detached_since;
    std::optional<ClaudePtyInstant> ended_at;
  };

  std::mutex operation_lock;
  std::mutex state_lock;
  State state;
  std::mutex master_lock;
  std::optional<platform::Pty> master;
  std::mutex writer_lock;
  core::UniqueFd writer;
  std::mutex killer_lock;
  std::shared_ptr<process::Child> killer;
  std::atomic<bool> ended{false};
};

std::shared_ptr<ClaudePtyManager> ClaudePtyManager::create(std::shared_ptr<ClaudePtyEventSink> sink, bool reaper) {
  std::shared_ptr<ClaudePtyManager> manager(new ClaudePtyManager(std::move(sink)));
  if (reaper) {
    // The reaper holds the manager by address only: the destructor stops and
    // joins it before anything else goes.
    manager->reaper_ = std::thread([m = manager.get()] {
      while (!m->stopping_.load()) {
        (void)m->reaper_wake_.wait(core::Deadline::after(kClaudePtyReaperInterval.get()));
        if (m->stopping_.load()) return;
        m->reap_at(std::chrono::steady_clock::now());
      }
    });
  }
  return manager;
}

ClaudePtyManager::ClaudePtyManager(std::shared_ptr<ClaudePtyEventSink> sink) : sink_(std::move(sink)) {}

ClaudePtyManager::~ClaudePtyManager() {
  stopping_.store(true);
  reaper_wake_.notify_one();
  if (reaper_.joinable()) reaper_.join();
  // Nothing the daemon started outlives it.
  for (auto& [_, session] : sessions_) {
    std::shared_ptr<process::Child> child;
    {
      std::lock_guard lock(session->killer_lock);
      child = std::move(session->killer);
    }
    if (child) (void)process::kill_tree(*child);
  }
}

std::shared_ptr<ClaudePtyManager::Session> ClaudePtyManager::find(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::size_t ClaudePtyManager::live_count_locked() const {
  return static_cast<std::size_t>(std::ranges::count_if(
      sessions_, [](const auto& entry) { return !entry.second->ended.load(std::memory_order_acquire); }));
}

std::size_t ClaudePtyManager::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::size_t ClaudePtyManager::live_session_count() const {
  std::lock_guard lock(mutex_);
  return live_count_locked();
}

Result<ClaudePtySessionReply> ClaudePtyManager::open(const ClaudePtyOpenRequest& request,
                                                     const std::string& connection_id,
                                                     const std::filesystem::path& workspace_path,
                                                     const std::optional<std::string>& claude_bin) {
  TRY(validate_claude_pty_identifier("workspaceId", request.workspace_id));
  TRY(validate_claude_pty_identifier("terminalId", request.terminal_id));
  {
    std::lock_guard lock(mutex_);
    if (live_count_locked() >= kClaudePtyMaxLiveSessions) return Err("Claude terminal session capacity reached");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(workspace_path, ec)) return Err("Claude terminal workspace is unavailable");
  auto program = agent_cli::find_cli_binary("claude", claude_bin);
  if (!program || !std::filesystem::is_regular_file(*program, ec)) return Err("Claude CLI not found on daemon host");
  std::vector<std::string> argv = {program->string()};
  if (auto model = unicode::trimmed_or_none(request.model)) {
    if (*model != "claude-opus-5" && *model != "claude-fable-5") return Err("Unsupported Claude terminal model");
    argv.push_back("--model");
    argv.push_back(*model);
  }
  auto pty = platform::Pty::open({.cols = clamp_size(request.cols), .rows = clamp_size(request.rows)});
  if (!pty) return Err("Failed to open Claude terminal PTY");

  env::EnvMap environment = env::snapshot();
  if (auto shell = login_shell()) environment["SHELL"] = *shell;
  environment["TERM"] = "xterm-256color";
  process::SpawnOptions options{.argv = std::move(argv), .env = std::move(environment), .cwd = workspace_path.string()};
  options.pty_slave = pty->slave_path();
  auto spawned = process::Child::spawn(std::move(options));
  if (!spawned) return Err("Failed to spawn interactive Claude");
  std::shared_ptr<process::Child> child(std::move(*spawned));

  auto reader = pty->dup_master();
  if (!reader) {
    (void)process::kill_tree(*child);
    return Err("Failed to open Claude terminal reader");
  }
  auto writer = pty->dup_master();
  if (!writer) {
    (void)process::kill_tree(*child);
    return Err("Failed to open Claude terminal writer");
  }

  auto session = std::make_shared<Session>();
  session->workspace_id = request.workspace_id;
  session->terminal_id = request.terminal_id;
  session->session_id = crypto::uuid_v4();
  session->lease_token = generate_lease_token();
  session->state.attached_connection = connection_id;
  session->master = std::move(*pty);
  session->writer = std::move(*writer);
  session->killer = child;
  {
    std::lock_guard lock(mutex_);
    if (live_count_locked() >= kClaudePtyMaxLiveSessions) {
      (void)process::kill_tree(*child);
      return Err("Claude terminal session capacity reached");
    }
    sessions_.emplace(session->session_id, session);
  }

  // The waiter gives the reader a moment to pass on the last output before
  // it reports the exit.
  auto done = std::make_shared<core::WakeSignal>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<ClaudePtyManager> self = weak_from_this();
  std::thread(reader_loop, self, session->session_id, std::move(*reader), done, finished).detach();
  std::thread(waiter_loop, self, session->session_id, child, done, finished).detach();

  std::lock_guard lock(session->state_lock);
  return ClaudePtySessionReply{session->session_id, session->lease_token, session->state.current_seq, {},
                               session->state.exit};
}

Result<std::shared_ptr<ClaudePtyManager::Session>> ClaudePtyManager::authorized_session(
    const std::string& session_id, const std::string& token) const {
  auto session = find(session_id);
  if (!session) return Err(std::string(kNotFound));
  if (!lease_token_matches(token, session->lease_token)) return Err("Claude terminal capability rejected");
  return session;
}

Result<ClaudePtySessionReply> ClaudePtyManager::attach(const ClaudePtyAttachRequest& request,
                                                       const std::string& connection_id) {
  auto session = TRY(authorized_session(request.session_id, request.lease_token));
  std::lock_guard op(session->operation_lock);
  std::lock_guard lock(session->state_lock);
  auto& state = session->state;
  if (!state.exit) {
    state.attached_connection = connection_id;
    state.detached_since.reset();
  }
  return ClaudePtySessionReply{session->session_id, session->lease_token, state.current_seq,
                               state.replay.after(request.after_seq), state.exit};
}

Status ClaudePtyManager::write(const ClaudePtyWriteRequest& request, const std::string& connection_id) {
  auto session = TRY(authorized_session(request.session_id, request.lease_token));
  std::lock_guard op(session->operation_lock);
  std::lock_guard lock(session->state_lock);
  if (session->state.exit) return Err(std::string(kNotFound));
  if (session->state.attached_connection != connection_id) return Err(std::string(kElsewhere));
  if (request.data_b64.size() > kMaxInputB64) return Err("Claude terminal input is too large");
  auto bytes = crypto::base64_decode(request.data_b64);
  if (!bytes) return Err("Claude terminal input is not valid base64");
  if (bytes->size() > kMaxInputBytes) return Err("Claude terminal input is too large");
  std::lock_guard w(session->writer_lock);
  if (!session->writer) return Err(std::string(kNotFound));
  if (!write_all_fd(session->writer.get(), *bytes)) return Err("Failed to write to Claude terminal");
  return {};
}

Status ClaudePtyManager::resize(const ClaudePtyResizeRequest& request, const std::string& connection_id) {
  auto session = TRY(authorized_session(request.session_id, request.lease_token));
  std::lock_guard op(session->operation_lock);
  std::lock_guard lock(session->state_lock);
  if (session->state.exit) return Err(std::string(kNotFound));
  if (session->state.attached_connection != connection_id) return Err(std::string(kElsewhere));
  std::lock_guard m(session->master_lock);
  if (!session->master) return Err(std::string(kNotFound));
  if (!session->master->resize({.cols = clamp_size(request.cols), .rows = clamp_size(request.rows)}))
    return Err("Failed to resize Claude terminal");
  return {};
}

Status ClaudePtyManager::close(const ClaudePtyCloseRequest& request, const std::string& connection_id) {
  auto session = TRY(authorized_session(request.session_id, request.lease_token));
  std::lock_guard op(session->operation_lock);
  {
    std::lock_guard lock(session->state_lock);
    if (session->state.exit) return {};
    if (session->state.attached_connection != connection_id) return Err(std::string(kElsewhere));
  }
  return finish_session(session->session_id, "closed", std::nullopt, true, connection_id, std::nullopt);
}

Status ClaudePtyManager::finish_session(const std::string& session_id, const std::string& reason,
                                        std::optional<std::uint32_t> exit_code, bool kill,
                                        const std::optional<std::string>& expected_connection,
                                        std::optional<ClaudePtyInstant> reap_check_at) {
  auto session = find(session_id);
  if (!session) return {};
  std::optional<std::string> was_attached;
  {
    std::lock_guard lock(session->state_lock);
    auto& state = session->state;
    if (expected_connection && state.attached_connection != expected_connection) return Err(std::string(kElsewhere));
    if (reap_check_at) {
      auto at = *reap_check_at;
      if (state.ended_at && at - *state.ended_at >= kClaudePtyTombstoneAge) return {};
      if (state.exit || state.attached_connection || !state.detached_since ||
          at - *state.detached_since < kClaudePtyDetachedTimeout)
        return {};
    }
    if (state.exit) return {};
    bool expected = false;
    if (!session->ended.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return {};
    was_attached = std::exchange(state.attached_connection, std::nullopt);
    state.detached_since.reset();
    state.ended_at = std::chrono::steady_clock::now();
    state.exit = ClaudePtyExit{reason, exit_code};
  }
  bool kill_failed = false;
  {
    std::shared_ptr<process::Child> child;
    {
      std::lock_guard lock(session->killer_lock);
      child = std::move(session->killer);
    }
    if (kill && child) {
      (void)process::hang_up_session(*child, kClaudePtyKillGrace.get());
      kill_failed = !child->try_wait().has_value();
    }
  }
  {
    std::lock_guard lock(session->writer_lock);
    session->writer.reset();
  }
  {
    std::lock_guard lock(session->master_lock);
    session->master.reset();
  }
  json event = {{"workspaceId", session->workspace_id}, {"terminalId", session->terminal_id},
                {"sessionId", session->session_id}, {"reason", reason}};
  if (exit_code) event["exitCode"] = *exit_code;
  sink_->emit_exit(was_attached, event);
  trim_ended_tombstones();
  if (kill_failed) return Err("Failed to close Claude terminal");
  return {};
}

void ClaudePtyManager::trim_ended_tombstones() {
  std::lock_guard lock(mutex_);
  if (sessions_.size() <= kClaudePtyMaxKeptSessions) return;
  std::size_t excess = sessions_.size() - kClaudePtyMaxKeptSessions;
  std::vector<std::pair<ClaudePtyInstant, std::string>> ended;
  for (const auto& [id, session] : sessions_) {
    std::lock_guard state(session->state_lock);
    if (session->state.ended_at) ended.emplace_back(*session->state.ended_at, id);
  }
  std::ranges::sort(ended, {}, &std::pair<ClaudePtyInstant, std::string>::first);
  for (std::size_t i = 0; i < std::min(excess, ended.size()); ++i) sessions_.erase(ended[i].second);
}

void ClaudePtyManager::close_workspace(const std::string& workspace_id) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_)
      if (session->workspace_id == workspace_id && !session->ended.load(std::memory_order_acquire)) ids.push_back(id);
  }
  for (const auto& id : ids) (void)finish_session(id, "workspace_removed", std::nullopt, true, std::nullopt, std::nullopt);
}

void ClaudePtyManager::detach_connection(const std::string& connection_id) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  for (auto& [_, session] : sessions_) {
    std::lock_guard state(session->state_lock);
    if (session->state.attached_connection == connection_id) {
      session->state.attached_connection.reset();
      session->state.detached_since = now;
    }
  }
}

void ClaudePtyManager::reap_at(ClaudePtyInstant now) {
  std::vector<std::string> forget;
  std::vector<std::string> time_out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) {
      std::lock_guard state_lock(session->state_lock);
      const auto& state = session->state;
      auto secs = [&](ClaudePtyInstant t) { return std::chrono::duration_cast<std::chrono::seconds>(now - t); };
      if (state.ended_at && secs(*state.ended_at) >= kClaudePtyTombstoneAge)
        forget.push_back(id);
      else if (!state.exit && !state.attached_connection && state.detached_since &&
               secs(*state.detached_since) >= kClaudePtyDetachedTimeout)
        time_out.push_back(id);
    }
  }
  for (const auto& id : time_out) (void)finish_session(id, "detached_timeout", std::nullopt, true, std::nullopt, now);
  std::lock_guard lock(mutex_);
  for (const auto& id : forget) sessions_.erase(id);
}

void ClaudePtyManager::on_output(const std::string& session_id, std::string_view bytes) {
  auto session = find(session_id);
  if (!session || session->ended.load(std::memory_order_acquire)) return;
  std::lock_guard lock(session->state_lock);
  if (session->ended.load(std::memory_order_acquire)) return;
  auto& state = session->state;
  if (state.current_seq != UINT64_MAX) ++state.current_seq;
  auto kept = bytes.substr(bytes.size() - std::min(bytes.size(), state.replay.limit()));
  ClaudePtyFrame frame{state.current_seq, crypto::base64_encode(kept)};
  if (state.attached_connection)
    sink_->emit_output(*state.attached_connection, {{"workspaceId", session->workspace_id},
                                                    {"terminalId", session->terminal_id},
                                                    {"sessionId", session->session_id},
                                                    {"seq", frame.seq},
                                                    {"dataB64", frame.data_b64}});
  state.replay.push(std::move(frame), kept.size());
}

void ClaudePtyManager::reader_loop(std::weak_ptr<ClaudePtyManager> manager, std::string session_id,
                                   core::UniqueFd fd, std::shared_ptr<core::WakeSignal> done,
                                   std::shared_ptr<std::atomic<bool>> finished) {
  std::array<char, kReadBuffer> buffer{};
  while (true) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the terminal's last user closed it
    auto m = manager.lock();
    if (!m) break;
    m->on_output(session_id, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  finished->store(true);
  done->notify_one();
}

void ClaudePtyManager::waiter_loop(std::weak_ptr<ClaudePtyManager> manager, std::string session_id,
                                   std::shared_ptr<process::Child> child, std::shared_ptr<core::WakeSignal> done,
                                   std::shared_ptr<std::atomic<bool>> finished) {
  auto status = child->wait();
  if (!finished->load()) (void)done->wait(core::Deadline::after(kClaudePtyReaderDrain.get()));
  std::optional<std::uint32_t> code;
  if (status) code = static_cast<std::uint32_t>(status->code >= 0 ? status->code : 128 + status->signal);
  child.reset();
  if (auto m = manager.lock()) (void)m->finish_session(session_id, "eof", code, false, std::nullopt, std::nullopt);
}

}  // namespace tolvex::daemon
