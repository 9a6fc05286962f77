#include "storage/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/unicode.h"
#include "storage/os_error.h"

namespace tolvex::storage {
namespace fs = std::filesystem;

namespace {

// Lock paths held by threads of this process. A second thread waits here
// (with the same deadline) before it ever touches the lock file.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, int> held;  // path -> 1 while held
};

Gate& gate() {
  static Gate* g = new Gate();  // never destroyed: locks may be released at exit
  return *g;
}

bool enter_gate(const std::string& key, core::Deadline deadline) {
  auto& g = gate();
  std::unique_lock lock(g.mutex);
  if (!core::wait_until(lock, g.cv, deadline, [&] { return !g.held.contains(key); })) return false;
  g.held[key] = 1;
  return true;
}

void leave_gate(const std::string& key) {
  auto& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.held.erase(key);
  }
  g.cv.notify_all();
}

std::string gate_key(const fs::path& lock_path) {
  std::error_code ec;
  fs::path abs = fs::absolute(lock_path, ec);
  return (ec ? lock_path : abs).lexically_normal().string();
}

enum class Staleness { Fresh, Stale, Gone };

Staleness judge(const fs::path& lock_path, struct stat* out) {
  struct stat st{};
  if (::lstat(lock_path.c_str(), &st) != 0) return errno == ENOENT ? Staleness::Gone : Staleness::Fresh;
  *out = st;
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto now = std::chrono::system_clock::now();
  // A clock step (or a copied file) can date a lock far in the future; such a
  // lock would otherwise block every writer for ever.
  if (now > mtime) return now - mtime > kLockStaleAfter ? Staleness::Stale : Staleness::Fresh;
  return mtime - now > kLockStaleAfter ? Staleness::Stale : Staleness::Fresh;
}

// Takeovers and releases of the lock files in one folder run one at a time,
// under flock on the folder itself. A waiter that judged a lock stale judges
// it again in there, so it never removes a lock that another waiter has just
// taken over and re-created; a release checks that the file is still its own
// in there, so it never removes a lock created after a takeover. Nothing
// holds the folder lock for more than a few system calls; the kernel drops
// it when a process dies.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& lock_path) {
    fs::path folder = lock_path.parent_path();
    fd_.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd_) {
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Closing the descriptor drops the flock.

 private:
  core::UniqueFd fd_;
};

void take_over_stale(const fs::path& lock_path) {
  FolderLock folder(lock_path);
  struct stat st{};
  if (judge(lock_path, &st) == Staleness::Stale) (void)::unlink(lock_path.c_str());
}

}  // namespace

fs::path lock_path_appending(const fs::path& target) {
  // A folder given as "dir/" is locked beside itself, like "dir".
  fs::path lock = target.has_filename() || !target.has_parent_path() ? target : target.parent_path();
  std::string ext = lock.extension().string();
  if (!ext.empty() && !unicode::is_valid_utf8(ext)) return lock.replace_extension("lock");
  lock += ".lock";
  return lock;
}

Result<LockFile> LockFile::acquire(const fs::path& lock_path, const LockFileScheme& scheme) {
  if (lock_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  auto deadline = core::Deadline::after(scheme.wait->get());
  std::string key = gate_key(lock_path);
  auto timed_out = [&] { return Err(ErrorKind::TimedOut, fmt::format(fmt::runtime(scheme.timeout_message), lock_path.string())); };
  if (!enter_gate(key, deadline)) return timed_out();

  for (;;) {
    int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      core::UniqueFd owned(fd);
      if (scheme.write_pid) {
        std::string content = fmt::format("pid={}\n", ::getpid());
        (void)!::write(fd, content.data(), content.size());
      }
      struct stat st{};
      ::fstat(fd, &st);
      return LockFile(lock_path, key, Identity{st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
    }
    int err = errno;
    if (err != EEXIST) {
      leave_gate(key);
      return Err(os_error_text(err));
    }
    struct stat st{};
    switch (judge(lock_path, &st)) {
      case Staleness::Stale:
        take_over_stale(lock_path);
        continue;  // at once, without looking at the deadline
      case Staleness::Gone:
      case Staleness::Fresh:
        break;
    }
    if (deadline.expired()) {
      leave_gate(key);
      return timed_out();
    }
    std::this_thread::sleep_for(scheme.poll);
  }
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)),
      gate_key_(std::move(other.gate_key_)),
      id_(other.id_),
      held_(std::exchange(other.held_, false)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    gate_key_ = std::move(other.gate_key_);
    id_ = other.id_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
  if (!held_) return;
  held_ = false;
  {
    FolderLock folder(path_);
    struct stat st{};
    // After a stale takeover the file belongs to someone else: leave it.
    if (::lstat(path_.c_str(), &st) == 0 &&
        Identity{st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec} == id_)
      (void)::unlink(path_.c_str());
  }
  leave_gate(gate_key_);
}

}  // namespace tolvex::storage
