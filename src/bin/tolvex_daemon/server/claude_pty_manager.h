#pragma once
// The daemon's interactive Claude terminals for remote desktop clients.
//
//   auto manager = ClaudePtyManager::create(sink);
//   auto opened = manager->open(request, connection_id, workspace_path, claude_bin);
//
// Each session runs `claude` under a pseudo-terminal in a workspace folder.
// Its output is numbered, kept (up to 4 MiB) for a client that attaches again
// after its connection dropped, and sent to the one attached connection. A
// session ends once: closed, the process's own end, its workspace removed, or
// left detached too long; ended sessions stay a while so a late attach still
// sees the last output and the exit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/fd.h"
#include "core/result.h"
#include "core/sync.h"
#include "platform/pty.h"

namespace tolvex::process {
class Child;
}

namespace tolvex::daemon {

inline const core::NamedTimeout kClaudePtyReaperInterval{"claude_pty.reaper_interval", std::chrono::seconds(30)};
inline const core::NamedTimeout kClaudePtyReaderDrain{"claude_pty.reader_drain", std::chrono::milliseconds(500)};

inline const core::NamedTimeout kClaudePtyKillGrace{"claude_pty.kill_grace", std::chrono::milliseconds(250)};

inline constexpr std::size_t kClaudePtyMaxLiveSessions = 64;
inline constexpr std::size_t kClaudePtyMaxKeptSessions = 256;
inline constexpr std::size_t kClaudePtyReplayLimitBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kClaudePtyDetachedTimeout{900};
inline constexpr std::chrono::seconds kClaudePtyTombstoneAge{300};

struct ClaudePtyOpenRequest {
  std::string workspace_id;
  std::string terminal_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::string> model;
};
struct ClaudePtyAttachRequest {
  std::string session_id;
  std::string lease_token;
  std::uint64_t after_seq = 0;
};
struct ClaudePtyWriteRequest {
  std::string session_id;
  std::string lease_token;
  std::string data_b64;
};
struct ClaudePtyResizeRequest {
  std::string session_id;
  std::string lease_token;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct ClaudePtyCloseRequest {
  std::string session_id;
  std::string lease_token;
};

// Any failure: "Invalid Claude terminal request". Either an object with
// exactly the keys or an array of the values in order.
Result<ClaudePtyOpenRequest> parse_claude_pty_open(const nlohmann::json& params);
Result<ClaudePtyAttachRequest> parse_claude_pty_attach(const nlohmann::json& params);
Result<ClaudePtyWriteRequest> parse_claude_pty_write(const nlohmann::json& params);
Result<ClaudePtyResizeRequest> parse_claude_pty_resize(const nlohmann::json& params);
Result<ClaudePtyCloseRequest> parse_claude_pty_close(const nlohmann::json& params);

// "Invalid Claude terminal <key>" for an id that is blank, over 256 bytes
// trimmed, or holds a control character.
Status validate_claude_pty_identifier(std::string_view key, std::string_view value);
// Two simple-form v4 UUIDs: 64 lower-case hex digits.
std::string generate_lease_token();
// Compares every byte whatever differs first.
bool lease_token_matches(std::string_view given, std::string_view expected);

struct ClaudePtyFrame {
  std::uint64_t seq = 0;
  std::string data_b64;
};

struct ClaudePtyExit {
  std::string reason;
  std::optional<std::uint32_t> exit_code;
};

// The reply of open and attach, as JSON.
struct ClaudePtySessionReply {
  std::string session_id;
  std::string lease_token;
  std::uint64_t current_seq = 0;
  std::vector<ClaudePtyFrame> replay;
  std::optional<ClaudePtyExit> exit;
  nlohmann::json to_json() const;
};

// Frames in order, bounded by their raw byte count.
class ClaudePtyReplayBuffer {
 public:
  explicit ClaudePtyReplayBuffer(std::size_t limit_bytes = kClaudePtyReplayLimitBytes) : limit_(limit_bytes) {}
  void push(ClaudePtyFrame frame, std::size_t raw_bytes);
  std::vector<ClaudePtyFrame> after(std::uint64_t seq) const;
  std::size_t limit() const { return limit_; }

 private:
  std::deque<std::pair<ClaudePtyFrame, std::size_t>> frames_;
  std::size_t limit_;
  std::size_t total_ = 0;
};

// Where a session's notifications go: to one connection, never blocking.
class ClaudePtyEventSink {
 public:
  virtual ~ClaudePtyEventSink() = default;
  virtual void emit_output(const std::string& connection_id, const nlohmann::json& params) = 0;
  virtual void emit_exit(const std::optional<std::string>& connection_id, const nlohmann::json& params) = 0;
};

using ClaudePtyInstant = std::chrono::steady_clock::time_point;

class ClaudePtyManager : public std::enable_shared_from_this<ClaudePtyManager> {
 public:
  // Starts the reaper too; `reaper` false leaves it to reap_at (tests).
  static std::shared_ptr<ClaudePtyManager> create(std::shared_ptr<ClaudePtyEventSink> sink, bool reaper = true);
  ~ClaudePtyManager();  // kills what still runs
  ClaudePtyManager(const ClaudePtyManager&) = delete;
  ClaudePtyManager& operator=(const ClaudePtyManager&) = delete;

  Result<ClaudePtySessionReply> open(const ClaudePtyOpenRequest& request, const std::string& connection_id,
                                     const std::filesystem::path& workspace_path,
                                     const std::optional<std::string>& claude_bin);
  Result<ClaudePtySessionReply> attach(const ClaudePtyAttachRequest& request, const std::string& connection_id);
  Status write(const ClaudePtyWriteRequest& request, const std::string& connection_id);
  Status resize(const ClaudePtyResizeRequest& request, const std::string& connection_id);
  Status close(const ClaudePtyCloseRequest& request, const std::string& connection_id);

  void close_workspace(const std::string& workspace_id);
  void detach_connection(const std::string& connection_id);
  // One reaper round as of `now`.
  void reap_at(ClaudePtyInstant now);

  std::size_t session_count() const;
  std::size_t live_session_count() const;

 private:
  struct Session;
  explicit ClaudePtyManager(std::shared_ptr<ClaudePtyEventSink> sink);

  Result<std::shared_ptr<Session>> authorized_session(const std::string& session_id, const std::string& token) const;
  std::shared_ptr<Session> find(const std::string& session_id) const;
  std::size_t live_count_locked() const;
  Status finish_session(const std::string& session_id, const std::string& reason,
                        std::optional<std::uint32_t> exit_code, bool kill,
                        const std::optional<std::string>& expected_connection,
                        std::optional<ClaudePtyInstant> reap_check_at);
  void trim_ended_tombstones();
  void on_output(const std::string& session_id, std::string_view bytes);
  static void reader_loop(std::weak_ptr<ClaudePtyManager> manager, std::string session_id, core::UniqueFd fd,
                          std::shared_ptr<core::WakeSignal> done, std::shared_ptr<std::atomic<bool>> finished);
  static void waiter_loop(std::weak_ptr<ClaudePtyManager> manager, std::string session_id,
                          std::shared_ptr<process::Child> child, std::shared_ptr<core::WakeSignal> done,
                          std::shared_ptr<std::atomic<bool>> finished);

  std::shared_ptr<ClaudePtyEventSink> sink_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::atomic<bool> stopping_{false};
  core::WakeSignal reaper_wake_;
  std::thread reaper_;  // last: joined before the rest goes
};

}  // namespace tolvex::daemon
