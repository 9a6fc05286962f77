#pragma once
// Tells a detached editor that its file changed on disk: one monitor per
// workspace watches the folder of the active file (or polls the file every
// 1.2 s), and one emitter sends what the monitors saw every 100 ms as the
// event "detached-external-file-change-batch", one event per file.
//
//   ExternalChangeMonitors monitors(std::make_shared<DebouncedExternalChangeEmitter>(emitter));
//   auto status = TRY(monitors.configure("ws", "/work/app", "src/main.c", true));

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::workspace_files {

inline constexpr core::NamedTimeout kChangeBatchPeriod{"workspace_files.change_batch", std::chrono::milliseconds(100)};
inline constexpr core::NamedTimeout kChangePollPeriod{"workspace_files.change_poll", std::chrono::milliseconds(1200)};
inline constexpr std::string_view kChangeBatchEvent = "detached-external-file-change-batch";

struct DetachedExternalFileChangeEvent {
  std::string workspace_id;
  std::string normalized_path;
  std::optional<std::uint64_t> mtime_ms;
  std::optional<std::uint64_t> size;
  std::uint64_t detected_at_ms = 0;
  std::string source;
  std::string event_kind;
  std::string platform;
  std::optional<std::string> fallback_reason;
  bool operator==(const DetachedExternalFileChangeEvent&) const = default;
};

struct DetachedExternalMonitorStatus {
  std::string mode;
  std::optional<std::string> fallback_reason;
  bool operator==(const DetachedExternalMonitorStatus&) const = default;
};

struct FileSignature {
  std::optional<std::uint64_t> mtime_ms;
  std::optional<std::uint64_t> size;
  bool operator==(const FileSignature&) const = default;
};

std::string normalize_rel_path(std::string_view text);
Result<std::filesystem::path> normalize_workspace_root(std::string_view text);
// Refuses a ".." segment too ("Active file path is invalid.").
Result<std::string> resolve_active_relative_path(const std::filesystem::path& root, std::string_view text);
std::optional<std::string> resolve_relative_event_path(const std::filesystem::path& root,
                                                       const std::filesystem::path& path);
// Whether a monitor of `root` (normalised) and its active file stays inside
// the registered workspace's folder, or inside the spec folder of an external
// spec root given as the root; "Workspace path is outside the workspace."
Status check_monitor_scope(const std::filesystem::path& workspace_folder, const std::filesystem::path& root,
                           std::string_view active_relative_path);
bool is_active_file_match(const std::optional<std::string>& active, std::string_view relative);
bool is_transient_fs_error(int error_number, std::string_view message);
DetachedExternalFileChangeEvent build_event(std::string workspace_id, std::string normalized_path,
                                            const std::optional<FileSignature>& signature, std::string source,
                                            std::string event_kind, std::optional<std::string> fallback_reason);

// Coalesces events per workspace and path and sends them in batches; the
// flush thread lives as long as the emitter.
class DebouncedExternalChangeEmitter {
 public:
  explicit DebouncedExternalChangeEmitter(std::shared_ptr<event_sink::FrontendEmitter> emitter);
  ~DebouncedExternalChangeEmitter();
  DebouncedExternalChangeEmitter(const DebouncedExternalChangeEmitter&) = delete;
  DebouncedExternalChangeEmitter& operator=(const DebouncedExternalChangeEmitter&) = delete;

  void submit(DetachedExternalFileChangeEvent event);

 private:
  void flush_loop();

  std::shared_ptr<event_sink::FrontendEmitter> emitter_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DetachedExternalFileChangeEvent> queue_;
  std::unordered_map<std::string, std::size_t> index_;
  bool stopping_ = false;
  std::thread flusher_;
};

class ExternalChangeMonitor;

// The monitors of one program, one per workspace.
class ExternalChangeMonitors {
 public:
  explicit ExternalChangeMonitors(std::shared_ptr<DebouncedExternalChangeEmitter> emitter);
  ~ExternalChangeMonitors();

  Result<DetachedExternalMonitorStatus> configure(const std::string& workspace_id, std::string_view workspace_path,
                                                  std::string_view active_file_path, bool watcher_enabled);
  void clear(const std::string& workspace_id);
  std::size_t running() const;
  std::optional<DetachedExternalMonitorStatus> status(const std::string& workspace_id) const;

 private:
  std::shared_ptr<DebouncedExternalChangeEmitter> emitter_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ExternalChangeMonitor>> monitors_;
};

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::DetachedExternalFileChangeEvent);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::DetachedExternalMonitorStatus);
