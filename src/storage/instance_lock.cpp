#include "storage/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "storage/file_read.h"

namespace tolvex::storage {
namespace fs = std::filesystem;

Result<std::optional<InstanceLock>> InstanceLock::try_claim(const fs::path& lock_path) {
  std::error_code ec;
  if (lock_path.has_parent_path()) fs::create_directories(lock_path.parent_path(), ec);
  if (ec) return Errf("cannot create {}: {}", lock_path.parent_path().string(), core::os_error_text(ec));
  // Close-on-exec: a child that kept the descriptor would keep the folder
  // claimed after we end.
  core::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Errf("cannot open {}: {}", lock_path.string(), core::os_error_text(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return Errf("cannot lock {}: {}", lock_path.string(), core::os_error_text(errno));
  }
  return std::optional<InstanceLock>(InstanceLock(lock_path, std::move(fd)));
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

}  // namespace tolvex::storage
