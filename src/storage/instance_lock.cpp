#include "storage/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"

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

// Whether another open file description holds the part's byte.
bool held_on(int fd, LockParts part) {
  auto lock = byte_lock(F_WRLCK, part == LockParts::Daemon ? kDaemonByte : kFolderByte);
  lock.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

std::string user_name(uid_t uid) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return {};
}

// The record of a lock file, read without following a link; empty when
// it cannot be read.
std::string record_without_links(const fs::path& lock_path) {
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  std::array<char, 4096> buffer{};
  ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), 0);
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// Says whose the lock is: the owner, and the program and process its record
// names when it can be read.
std::string foreign_lock_text(const fs::path& lock_path, uid_t owner, bool held) {
  auto name = user_name(owner);
  std::string who = name.empty() ? fmt::format("the user with uid {}", owner) : fmt::format("user {} (uid {})", name, owner);
  auto record = record_without_links(lock_path);
  // The record is another user's text: quoted with its controls and
  // direction marks shown, and cut short, so that it can neither act on the
  // terminal nor reorder or hide the sentence around it in the dialog.
  if (auto pid = core::keyed_entry_value(record, "pid", '\n')) {
    auto program = core::keyed_entry_value(record, "program", '\n');
    who += fmt::format(", {} process {}", program ? unicode::marked_name(*program, 64) : std::string("its"),
                       unicode::marked_name(*pid, 24));
  }
  return fmt::format("the data folder {} {} {}: its lock file {} belongs to that user. Use a data folder of your own, "
                     "or remove the file once nothing of theirs uses the folder.",
                     lock_path.parent_path().string(), held ? "is in use by" : "was last used by", who, lock_path.string());
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::try_claim(const fs::path& lock_path, LockParts parts) {
  std::error_code ec;
  if (lock_path.has_parent_path()) fs::create_directories(lock_path.parent_path(), ec);
  if (ec) return Errf("cannot create {}: {}", lock_path.parent_path().string(), core::os_error_text(ec));
  // Never through a link: the record would overwrite whatever it points at
  // (or create it). Close-on-exec: a child that kept the descriptor would
  // keep the folder claimed after we end.
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    int err = errno;
    struct stat st{};
    bool seen = ::lstat(lock_path.c_str(), &st) == 0;
    if (seen && S_ISLNK(st.st_mode))
      return Errf("the data folder's lock file {} is a symbolic link, which is not followed. Remove the link (or use "
                  "another data folder) and start again.",
                  lock_path.string());
    if (seen && st.st_uid != ::geteuid()) return Err(foreign_lock_text(lock_path, st.st_uid, false));
    return Errf("cannot open {}: {}", lock_path.string(), core::os_error_text(err));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Errf("cannot open {}: {}", lock_path.string(), core::os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    return Errf("the data folder's lock file {} is not a regular file. Remove it (or use another data folder) and "
                "start again.",
                lock_path.string());
  // Another user's program on this folder (or one it left): its files are
  // not ours to take over, and it would not see our lock on a file it
  // replaces.
  if (st.st_uid != ::geteuid()) {
    bool held = held_on(fd.get(), LockParts::Folder) || held_on(fd.get(), LockParts::Daemon);
    return Err(foreign_lock_text(lock_path, st.st_uid, held));
  }
  // Closing the descriptor lets go of a part taken before a refusal.
  if (parts != LockParts::Folder && !TRY(lock_byte(fd.get(), kDaemonByte, lock_path))) return std::optional<InstanceLock>();
  if (parts != LockParts::Daemon && !TRY(lock_byte(fd.get(), kFolderByte, lock_path))) return std::optional<InstanceLock>();
  return std::optional<InstanceLock>(InstanceLock(lock_path, std::move(fd)));
}

bool InstanceLock::held(const fs::path& lock_path, LockParts part) {
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  return held_on(fd.get(), part);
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

std::string read_instance_record(const fs::path& lock_path) { return record_without_links(lock_path); }

std::optional<std::string> instance_record_value(std::string_view record, std::string_view key) {
  return core::keyed_entry_value(record, key, '\n');
}

}  // namespace tolvex::storage
