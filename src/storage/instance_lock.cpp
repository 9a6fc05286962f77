#include "storage/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/strings.h"
#include "storage/file_read.h"

namespace tolvex::storage {
namespace fs = std::filesystem;

namespace {

// The byte of the file that stands for each part.
constexpr off_t kFolderByte = 0;
constexpr off_t kDaemonByte = 1;

struct flock byte_lock(short type, off_t byte) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// False when another open file description holds the byte.
Result<bool> lock_byte(int fd, off_t byte, const fs::path& path) {
  auto lock = byte_lock(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return Errf("cannot lock {}: {}", path.string(), core::os_error_text(errno));
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::try_claim(const fs::path& lock_path, LockParts parts) {
  std::error_code ec;
  if (lock_path.has_parent_path()) fs::create_directories(lock_path.parent_path(), ec);
  if (ec) return Errf("cannot create {}: {}", lock_path.parent_path().string(), core::os_error_text(ec));
  // Close-on-exec: a child that kept the descriptor would keep the folder
  // claimed after we end.
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Errf("cannot open {}: {}", lock_path.string(), core::os_error_text(errno));
  // Closing the descriptor lets go of a part taken before a refusal.
  if (parts != LockParts::Folder && !TRY(lock_byte(fd.get(), kDaemonByte, lock_path))) return std::optional<InstanceLock>();
  if (parts != LockParts::Daemon && !TRY(lock_byte(fd.get(), kFolderByte, lock_path))) return std::optional<InstanceLock>();
  return std::optional<InstanceLock>(InstanceLock(lock_path, std::move(fd)));
}

bool InstanceLock::held(const fs::path& lock_path, LockParts part) {
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  auto lock = byte_lock(F_WRLCK, part == LockParts::Daemon ? kDaemonByte : kFolderByte);
  lock.l_pid = 0;
  if (::fcntl(fd.get(), F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

Status InstanceLock::record(std::string_view text) {
  // In place: the lock is on this file, so it cannot be replaced by another.
  if (::ftruncate(fd_.get(), 0) != 0)
    return Errf("cannot write {}: {}", path_.string(), core::os_error_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd_.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return Errf("cannot write {}: {}", path_.string(), core::os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string read_instance_record(const fs::path& lock_path) {
  auto text = read_utf8_file_if_present(lock_path);
  if (!text || !*text) return {};
  return std::move(**text);
}

std::optional<std::string> instance_record_value(std::string_view record, std::string_view key) {
  return core::keyed_entry_value(record, key, '\n');
}

}  // namespace tolvex::storage
