#include "platform/inotify_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/file_io.h"

namespace tolvex::platform {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The process's one inotify instance and the thread that reads it; made on
// first use, ended with the process.
class InotifyHub {
 public:
  static InotifyHub& get() {
    static InotifyHub hub;
    return hub;
  }

  Status ready() const {
    if (fd_ < 0) return Err("Failed to initialize watcher: " + init_error_);
    return {};
  }

  Result<std::pair<int, std::uint64_t>> add(const std::filesystem::path& folder, FolderWatch::Callback callback) {
    TRY(ready());
    std::lock_guard lock(mutex_);
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) return Err("Failed to watch workspace path: " + core::os_error_text(errno));
    std::uint64_t id = ++next_id_;
    subscribers_[wd].emplace(id, std::move(callback));
    return std::make_pair(wd, id);
  }

  void remove(int wd, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = subscribers_.find(wd);
    if (it == subscribers_.end()) return;
    it->second.erase(id);
    // The same folder shares one watch; it goes with its last subscriber.
    if (it->second.empty()) {
      subscribers_.erase(it);
      ::inotify_rm_watch(fd_, wd);
    }
  }

  ~InotifyHub() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  InotifyHub() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      init_error_ = core::os_error_text(errno);
      return;
    }
    reader_ = std::thread([this] { read_loop(); });
  }

  void deliver(int wd, const FolderEvent& event, bool ended) {
    std::vector<FolderWatch::Callback> callbacks;
    {
      std::lock_guard lock(mutex_);
      auto it = subscribers_.find(wd);
      if (it == subscribers_.end()) return;
      for (const auto& [id, cb] : it->second) callbacks.push_back(cb);
      if (ended) subscribers_.erase(it);
    }
    for (const auto& cb : callbacks) cb(event);
  }

  void read_loop() {
    alignas(inotify_event) char buf[64 * 1024];
    while (!stopping_) {
      pollfd pfd{fd_, POLLIN, 0};
      // A short timeout lets the process end without a wake-up channel.
      int ready = ::poll(&pfd, 1, 200);
      if (ready <= 0) continue;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
          std::vector<int> wds;
          {
            std::lock_guard lock(mutex_);
            for (const auto& [wd, subs] : subscribers_) wds.push_back(wd);
          }
          for (int wd : wds) deliver(wd, FolderEvent{"", "other", "change notices were lost (queue overflow)"}, false);
          continue;
        }
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          deliver(ev->wd, FolderEvent{"", "remove(folder)", "the watched folder went away", true}, true);
          continue;
        }
        std::string name = ev->len ? std::string(ev->name) : std::string();
        deliver(ev->wd, FolderEvent{std::move(name), folder_event_kind(ev->mask), ""}, false);
      }
    }
  }

  int fd_ = -1;
  std::string init_error_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<int, std::map<std::uint64_t, FolderWatch::Callback>> subscribers_;
};

}  // namespace

std::string folder_event_kind(std::uint32_t mask) {
  bool dir = mask & IN_ISDIR;
  if (mask & IN_CREATE) return dir ? "create(folder)" : "create(file)";
  if (mask & IN_DELETE) return dir ? "remove(folder)" : "remove(file)";
  if (mask & IN_MOVED_FROM) return "modify(name(from))";
  if (mask & IN_MOVED_TO) return "modify(name(to))";
  if (mask & IN_MODIFY) return "modify(data(any))";
  if (mask & IN_ATTRIB) return "modify(metadata(any))";
  if (mask & IN_CLOSE_WRITE) return "access(close(write))";
  return "other";
}

Result<std::unique_ptr<FolderWatch>> FolderWatch::create(const std::filesystem::path& folder, Callback callback) {
  auto [wd, id] = TRY(InotifyHub::get().add(folder, std::move(callback)));
  std::unique_ptr<FolderWatch> watch(new FolderWatch());
  watch->wd_ = wd;
  watch->id_ = id;
  return watch;
}

FolderWatch::~FolderWatch() {
  if (wd_ >= 0) InotifyHub::get().remove(wd_, id_);
}

}  // namespace tolvex::platform
