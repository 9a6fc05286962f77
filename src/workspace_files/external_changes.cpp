/*
 * Watches the active file of each configured workspace for changes and sends them to the frontend
 * in batches. ExternalChangeMonitors keeps one monitor per workspace id; each monitor's thread
 * either handles the events of a folder watch or polls the file. Both ways compare the file's
 * signature with the last one seen and submit an event when it differs. The shared debouncing
 * emitter gathers these events and sends them from a thread of its own. A monitor whose watch
 * cannot be created or later fails polls until it is configured again, and the switch is itself
 * sent as an event.
 */
#include "workspace_files/external_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/file_io.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "platform/inotify_watch.h"
#include "types/json_io.h"
#include "workspace_files/external_spec.h"
#include "workspace_files/files.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::workspace_files {

namespace {

// A clock set before 1970 gives a negative count, which would turn into a huge number as unsigned;
// 0 is returned instead.
std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Holds one of three outcomes: a signature with error 0 (the file is there), no signature with
// error 0 (no file is there, a valid state), or no signature with an errno (the state is unknown).
struct SignatureRead {
  std::optional<FileSignature> signature;
  int error = 0;
};

SignatureRead read_signature(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is a state and not a failure, so a deletion can be compared with the last
    // signature and reported.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {std::nullopt, errno};
  }
  // A directory in the file's place counts as no file.
  if (S_ISDIR(st.st_mode)) return {};
  FileSignature sig{.mtime_ms = std::nullopt, .size = static_cast<std::uint64_t>(st.st_size)};
  // A time before 1970 leaves mtime_ms unset, and the size alone describes the file. Otherwise
  // seconds and nanoseconds join into milliseconds: 1700000000 s and 123456789 ns give
  // 1700000000123.
  if (st.st_mtim.tv_sec >= 0)
    sig.mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  return {sig, 0};
}

}  // namespace

// Makes spellings of one relative path comparable: " .\src\a.ts" becomes "./src/a.ts" and then
// "src/a.ts". Only leading "./" and "/" go; a ".." or an inner "./" stays, so callers that must
// refuse ".." check for it themselves.
std::string normalize_rel_path(std::string_view text) {
  std::string out(unicode::trim(text));
  std::replace(out.begin(), out.end(), '\\', '/');
  std::string_view view = out;
  while (view.starts_with("./")) view.remove_prefix(2);
  while (view.starts_with("/")) view.remove_prefix(1);
  return std::string(view);
}

// The result is an existing directory with its links resolved, the form against which the
// functions below compare paths.
Result<std::filesystem::path> normalize_workspace_root(std::string_view text) {
  std::filesystem::path path(TRY(workspaces::absolute_workspace_path(text)));
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return Err("Failed to resolve workspace path: " + core::os_error_text(ec));
  if (!std::filesystem::is_directory(canonical, ec)) return Err("Workspace path is not a directory.");
  return canonical;
}

// Accepts a monitor in two cases: root and file both lie in the workspace folder, or the file lies
// in the existing external spec folder that belongs to the root. The file itself need not exist,
// as weakly_canonical resolves only the part of the path that does.
Status check_monitor_scope(const std::filesystem::path& workspace_folder, const std::filesystem::path& root,
                           std::string_view active_relative_path) {
  std::error_code ec;
  // Links are resolved, so a link inside the root cannot lead the reads out.
  auto file = std::filesystem::weakly_canonical(root / std::filesystem::path(std::string(active_relative_path)), ec);
  if (ec) return Err("Failed to resolve workspace path: " + core::os_error_text(ec));
  auto folder = std::filesystem::canonical(workspace_folder, ec);
  // A workspace folder that cannot be resolved is no error yet; the spec folder below may still
  // admit the file.
  if (!ec && path_starts_with(root, folder) && path_starts_with(file, folder)) return {};
  if (auto spec = resolve_external_spec_root(root.string()); spec && spec->exists && path_starts_with(file, spec->folder))
    return {};
  return Err("Workspace path is outside the workspace.");
}

// Turns a relative or absolute path into a non-empty path below the root, with forward slashes and
// no ".." segment. The monitor joins the result to the root, so these rules must hold before one
// is created.
Result<std::string> resolve_active_relative_path(const std::filesystem::path& root, std::string_view text) {
  std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) return Err("Active file path cannot be empty.");
  std::replace(trimmed.begin(), trimmed.end(), '\\', '/');
  std::filesystem::path path(trimmed);
  std::string relative = trimmed;
  if (path.is_absolute()) {
    // The comparison goes by whole components: under the root /w/app, "/w/app/src/a.ts" leaves
    // "src/a.ts", while "/w/app2/a.ts" is refused because "app2" is not "app".
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end != root.end()) return Err("Active file path is outside workspace root.");
    std::filesystem::path rest;
    for (; path_it != path.end(); ++path_it) rest /= *path_it;
    relative = rest.string();
  }
  std::string normalized = normalize_rel_path(unicode::to_valid_utf8(relative));
  // The path of the root itself leaves nothing after the prefix and is refused here.
  if (normalized.empty() || normalized.find('\0') != std::string::npos) return Err("Active file path is invalid.");
  // A ".." would reach the metadata of files outside the workspace.
  std::string_view rest = normalized;
  // Looks at whole segments, so "src/../a.ts" is refused while a name such as "a..b" passes. For
  // the last segment `slash` is npos, and substr then takes the rest of the text.
  while (!rest.empty()) {
    auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return Err("Active file path is invalid.");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return normalized;
}

// Uses the same prefix comparison as the active path, but a path outside the root or the root
// itself gives no value instead of an error. A relative path is taken as already relative to the
// root.
std::optional<std::string> resolve_relative_event_path(const std::filesystem::path& root,
                                                       const std::filesystem::path& path) {
  std::string relative = path.string();
  if (path.is_absolute()) {
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end != root.end()) return std::nullopt;
    std::filesystem::path rest;
    for (; path_it != path.end(); ++path_it) rest /= *path_it;
    relative = rest.string();
  }
  std::string normalized = normalize_rel_path(unicode::to_valid_utf8(relative));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

// Without an active file every path matches. Both sides are normalized, so "./src/a.ts" and
// "src\a.ts" count as the same file.
bool is_active_file_match(const std::optional<std::string>& active, std::string_view relative) {
  if (!active) return true;
  return normalize_rel_path(*active) == normalize_rel_path(relative);
}

// Tells errors that may pass by themselves, and so merit another read, from lasting ones. The text
// is searched as well as the number, without regard to case.
bool is_transient_fs_error(int error_number, std::string_view message) {
  if (error_number == EACCES || error_number == EPERM || error_number == EAGAIN || error_number == ETIMEDOUT ||
      error_number == EINTR)
    return true;
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("sharing violation") != std::string::npos;
}

// Without a signature both mtime and size stay empty, as for a deleted file or a fallback notice.
// The detection time is taken here, before the event waits for its batch.
DetachedExternalFileChangeEvent build_event(std::string workspace_id, std::string normalized_path,
                                            const std::optional<FileSignature>& signature, std::string source,
                                            std::string event_kind, std::optional<std::string> fallback_reason) {
  return DetachedExternalFileChangeEvent{.workspace_id = std::move(workspace_id),
                                         .normalized_path = std::move(normalized_path),
                                         .mtime_ms = signature ? signature->mtime_ms : std::nullopt,
                                         .size = signature ? signature->size : std::nullopt,
                                         .detected_at_ms = now_ms(),
                                         .source = std::move(source),
                                         .event_kind = std::move(event_kind),
                                         .platform = "linux",
                                         .fallback_reason = std::move(fallback_reason)};
}

// ---- Emitter ----

DebouncedExternalChangeEmitter::DebouncedExternalChangeEmitter(std::shared_ptr<event_sink::FrontendEmitter> emitter)
    : emitter_(std::move(emitter)) {
  // Started in the constructor's body, when all members the thread uses have been built.
  flusher_ = std::thread([this] { flush_loop(); });
}

DebouncedExternalChangeEmitter::~DebouncedExternalChangeEmitter() {
  {
    // Setting the flag under the lock keeps the flusher from missing it between testing its
    // condition and going to sleep. Events still queued go out in a last batch before join
    // returns.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  flusher_.join();
}

// Keeps only the newest event per workspace and path, in the place of the first: a, b, then a
// again leaves the new a followed by b. The NUL in the key keeps the ids and paths "x", "yz" and
// "xy", "z" apart.
void DebouncedExternalChangeEmitter::submit(DetachedExternalFileChangeEvent event) {
  std::string key = event.workspace_id + '\0' + event.normalized_path;
  {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end() && it->second < queue_.size()) {
      // No wake-up is needed, since the entry being replaced has already woken the flusher.
      queue_[it->second] = std::move(event);
      return;
    }
    index_[key] = queue_.size();
    queue_.push_back(std::move(event));
  }
  cv_.notify_all();
}

void DebouncedExternalChangeEmitter::flush_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    (void)core::wait_until(lock, cv_, core::Deadline::infinity(), [&] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop; a queue that still holds events is sent first, without
    // waiting for the batch window.
    if (queue_.empty() && stopping_) return;
    // One batch window from the first pending event.
    (void)core::wait_until(lock, cv_, core::Deadline::after(kChangeBatchPeriod.get()), [&] { return stopping_; });
    std::vector<DetachedExternalFileChangeEvent> batch;
    // The queue and the index must be emptied together, as the index holds positions in the queue.
    batch.swap(queue_);
    index_.clear();
    // Sending happens without the lock, so a slow receiver does not hold up submit. Without an
    // emitter the batch is dropped.
    lock.unlock();
    if (!batch.empty() && emitter_)
      (void)emitter_->emit(kChangeBatchEvent,
                           types::to_answer_form(std::span<const DetachedExternalFileChangeEvent>(batch)));
    lock.lock();
  }
}

// ---- Monitor ----

class ExternalChangeMonitor {
 public:
  ExternalChangeMonitor(std::string workspace_id, std::filesystem::path root, std::string active,
                        std::shared_ptr<DebouncedExternalChangeEmitter> emitter)
      : workspace_id_(std::move(workspace_id)),
        root_(std::move(root)),
        active_(std::move(active)),
        emitter_(std::move(emitter)) {
    // For "src/a.ts" the folder is "src"; for "a.ts" it is empty and the root itself is watched.
    auto slash = active_.rfind('/');
    folder_rel_ = slash == std::string::npos ? std::string() : active_.substr(0, slash);
  }

  ~ExternalChangeMonitor() { stop(); }

  // The folder is watched rather than the file, because an editor that saves by renaming a new
  // file into place would leave a file watch on the old inode.
  std::filesystem::path watched_folder() const { return folder_rel_.empty() ? root_ : root_ / folder_rel_; }

  void set_watch(std::unique_ptr<platform::FolderWatch> watch) { watch_ = std::move(watch); }

  // Only queues the event; the file is read later on the monitor's thread. Events that arrive
  // before start wait in the queue.
  void push(const platform::FolderEvent& event) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(event);
    }
    cv_.notify_all();
  }

  void start(DetachedExternalMonitorStatus status) {
    status_ = std::move(status);
    // The first poll, due at once, sets the baseline before configure answers.
    if (status_.mode != "watcher") handle_polling_tick();
    // The thread comes last: the first poll above writes signatures_ on the caller's thread, and
    // from here on only the monitor's thread touches it. In watcher mode no baseline exists yet,
    // so the first readable event for the file is reported.
    thread_ = std::thread([this] { run(); });
  }

  // May be called again, as the destructor does after an explicit stop: the second call finds no
  // thread to join. It must not run on the monitor's own thread, which cannot join itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    watch_.reset();
  }

  DetachedExternalMonitorStatus status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }

  void emit_fallback(const std::string& reason) {
    emitter_->submit(build_event(workspace_id_, active_, std::nullopt, "polling", "watcher-fallback", reason));
  }

 private:
  void run() {
    // The first poll of polling mode has already run in start, so the next is due one period
    // later.
    auto next_tick = core::SteadyClock::now() + kChangePollPeriod.get();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (status_.mode == "watcher") {
        (void)core::wait_until(lock, cv_, core::Deadline::infinity(), [&] { return stopping_ || !pending_.empty(); });
        // Stopping takes precedence over queued events, which are then dropped.
        if (stopping_) break;
        std::deque<platform::FolderEvent> events;
        events.swap(pending_);
        // The lock must be free here: handling an event may pause between reads, and both that
        // pause and fall_back take the same mutex.
        lock.unlock();
        for (const auto& event : events) {
          // A watch the kernel ended delivers nothing more, as a closed
          // channel; lost notices leave it watching but unreliable.
          if (event.ended) {
            // The rest of the taken events is dropped, and the next turn of the loop sees the
            // polling mode.
            fall_back("watcher-channel-closed");
            break;
          }
          if (!event.error.empty()) {
            fall_back("watcher-delivery-error: " + event.error);
            break;
          }
          handle_watcher_event(event);
        }
        lock.lock();
      } else {
        (void)core::wait_until(lock, cv_, core::Deadline(next_tick), [&] { return stopping_; });
        if (stopping_) break;
        // Keeps a late loop from making up each missed poll. With a period of 1 s, a poll due at
        // 10 s but run at 14 s sets the next to 14 s, not 11 s: one more follows at once, and the
        // one after is due at 15 s.
        next_tick = std::max(next_tick + kChangePollPeriod.get(), core::SteadyClock::now());
        lock.unlock();
        handle_polling_tick();
        lock.lock();
      }
    }
  }

  // Changes mode and reason together under the lock, as status() may read them from another
  // thread. Nothing in this class leads back to the watcher mode.
  void fall_back(const std::string& reason) {
    {
      std::lock_guard lock(mutex_);
      status_ = {"polling", reason};
      pending_.clear();
    }
    emit_fallback(reason);
  }

  // Up to three reads; a transient error waits 60 ms, then 120 ms.
  Result<std::optional<FileSignature>> read_signature_with_retry(const std::filesystem::path& path) {
    auto pause = std::chrono::milliseconds(60);
    for (int attempt = 1;; ++attempt) {
      auto read = read_signature(path);
      if (read.error == 0) return read.signature;
      std::string text = core::os_error_text(read.error);
      // A lasting error ends the tries at once; a transient one is returned after the third read.
      if (attempt >= 3 || !is_transient_fs_error(read.error, text)) return Err(text);
      std::unique_lock lock(mutex_);
      // The pause ends early when the monitor stops, so stop() need not wait it out. The caller
      // must not hold mutex_, which this function locks itself.
      if (core::wait_until(lock, cv_, core::Deadline::after(pause), [&] { return stopping_; })) return Err(text);
      pause *= 2;
    }
  }

  void report(const std::string& relative, const std::optional<FileSignature>& signature, const char* source,
              const std::string& kind) {
    // The state is recorded with the report, an absent file included, so the next event or poll
    // that finds the same state stays silent.
    signatures_[relative] = signature;
    emitter_->submit(build_event(workspace_id_, relative, signature, source, kind, std::nullopt));
  }

  void handle_watcher_event(const platform::FolderEvent& event) {
    if (event.name.empty()) return;
    // Event names are relative to the watched folder: "a.ts" in "src" becomes "src/a.ts", the form
    // active_ has. Other files in that folder are then passed over.
    std::string relative = normalize_rel_path(folder_rel_.empty() ? event.name : folder_rel_ + "/" + event.name);
    if (!is_active_file_match(active_, relative)) return;
    std::string kind = event.kind;
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
    auto signature = read_signature_with_retry(root_ / relative);
    if (!signature) {
      std::fprintf(stderr, "[external_changes] workspace_id=%s source=watcher event_kind=%s path=%s read_error=%s\n",
                   workspace_id_.c_str(), kind.c_str(), relative.c_str(), signature.error().c_str());
      return;
    }
    auto it = signatures_.find(relative);
    // One save can raise several events; those that find the signature already reported add
    // nothing.
    if (it != signatures_.end() && it->second == *signature) return;
    report(relative, *signature, "watcher", kind);
  }

  void handle_polling_tick() {
    auto signature = read_signature_with_retry(root_ / active_);
    if (!signature) {
      std::fprintf(stderr,
                   "[external_changes] workspace_id=%s source=polling event_kind=read-error path=%s read_error=%s\n",
                   workspace_id_.c_str(), active_.c_str(), signature.error().c_str());
      // A failed read leaves the last signature in place, so a change made meanwhile is still
      // found by a later poll.
      return;
    }
    auto it = signatures_.find(active_);
    // A file missing at the first poll is recorded as absent, so its later creation counts as a
    // change.
    if (it == signatures_.end()) {
      signatures_[active_] = *signature;  // the first poll is the baseline
      return;
    }
    if (it->second == *signature) return;
    report(active_, *signature, "polling", "polling-detected");
  }

  std::string workspace_id_;
  std::filesystem::path root_;
  std::string active_;
  std::string folder_rel_;
  std::shared_ptr<DebouncedExternalChangeEmitter> emitter_;
  std::unique_ptr<platform::FolderWatch> watch_;

  // Guards pending_, stopping_ and, once the thread runs, status_; cv_ waits on it for new events
  // and for the stop.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<platform::FolderEvent> pending_;
  DetachedExternalMonitorStatus status_;
  bool stopping_ = false;
  std::thread thread_;
  std::map<std::string, std::optional<FileSignature>> signatures_;  // the monitor thread's own
};

ExternalChangeMonitors::ExternalChangeMonitors(std::shared_ptr<DebouncedExternalChangeEmitter> emitter)
    : emitter_(std::move(emitter)) {}

// The monitors are taken out under the lock but stopped after it, since stop() joins a thread and
// may take a while.
ExternalChangeMonitors::~ExternalChangeMonitors() {
  std::map<std::string, std::shared_ptr<ExternalChangeMonitor>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(monitors_);
  }
  for (auto& [id, monitor] : all) monitor->stop();
}

Result<DetachedExternalMonitorStatus> ExternalChangeMonitors::configure(const std::string& workspace_id,
                                                                        std::string_view workspace_path,
                                                                        std::string_view active_file_path,
                                                                        bool watcher_enabled) {
  // Both inputs are checked before the running monitor is touched, so a bad path leaves the old
  // one at work.
  auto root = TRY(normalize_workspace_root(workspace_path));
  auto active = TRY(resolve_active_relative_path(root, active_file_path));
  std::shared_ptr<ExternalChangeMonitor> previous;
  {
    std::lock_guard lock(mutex_);
    auto it = monitors_.find(workspace_id);
    if (it != monitors_.end()) {
      previous = std::move(it->second);
      monitors_.erase(it);
    }
  }
  // The old monitor has ended before the new one is built, so its thread can submit nothing more
  // for the former file.
  if (previous) previous->stop();

  auto monitor = std::make_shared<ExternalChangeMonitor>(workspace_id, root, active, emitter_);
  DetachedExternalMonitorStatus status{"watcher", std::nullopt};
  if (!watcher_enabled) {
    status = {"polling", "watcher-disabled-by-setting"};
  } else {
    // The monitor owns the watch and the watch owns this callback; a shared pointer here would
    // form a cycle that keeps the monitor alive for good.
    std::weak_ptr<ExternalChangeMonitor> weak = monitor;
    auto watch = platform::FolderWatch::create(monitor->watched_folder(), [weak](const platform::FolderEvent& event) {
      if (auto m = weak.lock()) m->push(event);
    });
    if (watch)
      monitor->set_watch(std::move(*watch));
    else
      status = {"polling", "watcher-init-failed: " + watch.error()};
  }
  monitor->start(status);
  std::shared_ptr<ExternalChangeMonitor> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = monitors_[workspace_id];
    // Another configure for the same id may have filled the slot while the lock was free. Its
    // monitor is taken out here and stopped below, so the last one stored stays.
    replaced = std::move(slot);
    slot = monitor;
  }
  if (replaced) replaced->stop();
  // The returned status is the one at the start; a later switch to polling shows in status() and
  // in the event sent for it.
  if (status.fallback_reason) monitor->emit_fallback(*status.fallback_reason);
  return status;
}

// An id without a monitor is left as it is. Once this returns, the removed monitor's thread has
// ended, though events it submitted may still wait in the emitter.
void ExternalChangeMonitors::clear(const std::string& workspace_id) {
  std::shared_ptr<ExternalChangeMonitor> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = monitors_.find(workspace_id);
    if (it == monitors_.end()) return;
    removed = std::move(it->second);
    monitors_.erase(it);
  }
  removed->stop();
}

std::size_t ExternalChangeMonitors::running() const {
  std::lock_guard lock(mutex_);
  return monitors_.size();
}

// Takes the monitor's mutex while holding this one. That order cannot deadlock, because a monitor
// never takes the registry's mutex.
std::optional<DetachedExternalMonitorStatus> ExternalChangeMonitors::status(const std::string& workspace_id) const {
  std::lock_guard lock(mutex_);
  auto it = monitors_.find(workspace_id);
  if (it == monitors_.end()) return std::nullopt;
  return it->second->status();
}

}  // namespace tolvex::workspace_files

namespace tolvex::types {

using workspace_files::DetachedExternalFileChangeEvent;
using workspace_files::DetachedExternalMonitorStatus;

// Fields that may be empty, such as the size of a deleted file or the reason of an ordinary
// change, are not marked Required. The static is built once, on first use.
const RecordSchema& RecordTraits<DetachedExternalFileChangeEvent>::schema() {
  using R = DetachedExternalFileChangeEvent;
  static const RecordSchema schema = make_record_schema<R>(
      "DetachedExternalFileChangeEvent",
      {field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::normalized_path>("normalizedPath", Presence::Required), field<&R::mtime_ms>("mtimeMs"),
       field<&R::size>("size"), field<&R::detected_at_ms>("detectedAtMs", Presence::Required),
       field<&R::source>("source", Presence::Required), field<&R::event_kind>("eventKind", Presence::Required),
       field<&R::platform>("platform", Presence::Required), field<&R::fallback_reason>("fallbackReason")});
  return schema;
}

// The fallback reason is empty while the watcher runs, so only the mode is required.
const RecordSchema& RecordTraits<DetachedExternalMonitorStatus>::schema() {
  using R = DetachedExternalMonitorStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "DetachedExternalMonitorStatus",
      {field<&R::mode>("mode", Presence::Required), field<&R::fallback_reason>("fallbackReason")});
  return schema;
}

}  // namespace tolvex::types
