#include "storage/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fd.h"
#include "core/unicode.h"
#include "storage/os_error.h"

namespace tolvex::storage {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(last_os_error());
  core::UniqueFd owned(fd);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = TRY(read_file_bytes(path));
  if (!unicode::is_valid_utf8(bytes)) return Err("stream did not contain valid UTF-8");
  return bytes;
}

bool path_exists(const std::filesystem::path& path) { return stat_error(path) == 0; }

int stat_error(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool is_missing_error(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

}  // namespace tolvex::storage
