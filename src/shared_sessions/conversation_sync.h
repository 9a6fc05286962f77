#pragma once
// Conversation sync: the user's Claude transcripts (every "*.jsonl" below
// <claude home>/projects, sub-agents and memory aside) uploaded to a
// conversation service of their choice, and removed there once their file is
// gone. A loop on the program's scheduler runs a pass every 45 s and when
// woken; what each service has received is remembered in
// ~/.tolvex/conversation-sync.json ({"baseUrl": ..., "synced": {id: mtime}}).
//
//   auto sync = std::make_shared<ConversationSync>();          // held by the state
//   auto loop = ConversationSyncLoop::start(scheduler, sync);   // kept by the program
//   sync->configure(true, "https://example.test", "token");     // wakes the loop
//
// The token lives in memory only: never written, never logged.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/sync.h"
#include "types/json_codec.h"

namespace tolvex::shared_sessions {

inline constexpr core::NamedTimeout kSyncPeriod{"conversation_sync.period", std::chrono::seconds(45)};
inline constexpr core::NamedTimeout kSyncConnectTimeout{"conversation_sync.connect", std::chrono::seconds(10)};
// A reply slower than kSyncLowSpeedBytes per second for this long is abandoned.
inline constexpr core::NamedTimeout kSyncLowSpeedTime{"conversation_sync.low_speed", std::chrono::seconds(60)};
inline constexpr long kSyncLowSpeedBytes = 1024;
inline constexpr std::size_t kSyncTitleScalars = 500;

struct SyncConfig {
  bool enabled = false;
  std::string base_url;
  std::optional<std::string> token;
};

// The configuration and the wake-up that the loop and the two commands share.
class ConversationSync {
 public:
  // A missing or empty token clears the stored one; an empty base URL keeps
  // the stored one. Wakes the loop.
  void configure(bool enabled, const std::optional<std::string>& base_url, const std::optional<std::string>& token);
  SyncConfig config() const { return config_.get(); }
  void wake();
  // Set by the running loop; null when it stops.
  void set_waker(std::function<void()> waker);

 private:
  core::Synchronized<SyncConfig> config_;
  core::Synchronized<std::function<void()>> waker_;
};

struct PushPayload {
  std::string workspace_key;
  std::optional<std::string> title;
  std::optional<std::string> first_message;
  std::uint32_t message_count = 0;
  std::uint64_t client_updated_at = 0;
  std::string transcript;
};

// The synced-state file: the service the map belongs to, and each uploaded
// conversation's file time.
struct SyncStateFile {
  std::string base_url;
  std::map<std::string, std::uint64_t> synced;
};

// What the transcript says about itself: first non-empty "cwd", lines with a
// message role, the first user text (at most 500 characters).
struct TranscriptMeta {
  std::optional<std::string> first_message;
  std::string cwd;
  std::uint32_t message_count = 0;
};
TranscriptMeta parse_transcript_meta(std::string_view text);

// The base URL without trailing "/".
std::string normalized_base_url(std::string_view base_url);
// One path segment: everything but ASCII letters, digits, "-", "_" and "~"
// percent-encoded ("a#b" -> "a%23b", ".." -> "%2E%2E").
std::string encode_path_segment(std::string_view text);

struct SyncEnvironment {
  // The Claude home whose "projects" are synced; default: the effective one.
  std::function<std::optional<std::filesystem::path>()> claude_home;
  // Where the synced state lives; default: ~/.tolvex/conversation-sync.json.
  std::function<std::optional<std::filesystem::path>()> state_file;
};

struct SyncPassOutcome {
  bool ran = false;           // configured and a Claude home found
  bool unauthorized = false;  // a 401 ended it
  std::size_t pushed = 0;
  std::size_t deleted = 0;
};

class ConversationSyncLoop : public std::enable_shared_from_this<ConversationSyncLoop> {
 public:
  // A pass at once, then every kSyncPeriod and on each wake; passes run on
  // the blocking pool, one at a time.
  static std::shared_ptr<ConversationSyncLoop> start(core::Scheduler& scheduler, std::shared_ptr<ConversationSync> sync,
                                                     SyncEnvironment environment = {});
  // Without a scheduler: passes run only through run_pass() (benchmarks).
  static std::shared_ptr<ConversationSyncLoop> detached(std::shared_ptr<ConversationSync> sync,
                                                        SyncEnvironment environment = {});
  ~ConversationSyncLoop();

  // No more passes; a running one ends at its next request, and a request
  // under way is abandoned (the program is exiting).
  void stop();

  // One pass on the calling thread; never beside another.
  SyncPassOutcome run_pass();
  // Passes finished so far, and a wait for the n-th.
  std::uint64_t passes() const;
  [[nodiscard]] bool wait_for_passes(std::uint64_t n, core::Deadline deadline) const;

  ConversationSyncLoop(std::shared_ptr<ConversationSync> sync, SyncEnvironment environment);

 private:
  void tick();
  void run_queued_passes();

  std::shared_ptr<ConversationSync> sync_;
  SyncEnvironment environment_;
  std::atomic<bool> stopping_{false};
  core::ScheduledTask task_;
  std::mutex pass_lock_;  // one pass at a time
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool running_ = false;
  bool again_ = false;
  std::uint64_t passes_ = 0;
  // Loaded by the first pass, then kept in memory.
  bool loaded_ = false;
  // An empty base URL: the map belongs to the first service configured.
  SyncStateFile state_;
};

}  // namespace tolvex::shared_sessions

TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::PushPayload);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SyncStateFile);
