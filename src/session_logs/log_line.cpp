/*
 * Holds the prefix hash that tells whether a file only grew, and the parser each scanning thread
 * reuses from line to line.
 */
#include "session_logs/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

namespace tolvex::session_logs {

std::optional<std::uint64_t> hash_file_prefix(const std::filesystem::path& path, std::uint64_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  thread_local std::vector<char> buffer(std::size_t{1} << 18);
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  std::uint64_t done = 0;
  while (done < length) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::uint64_t block = std::hash<std::string_view>{}(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // Mixing in the offset makes equal blocks count differently by place. std::hash is stable only
    // within one run, so the result must not be stored beyond it.
    hash = (hash ^ block) * 0x100000001b3ULL + done;
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (done != length) return std::nullopt;
  return hash;
}

// A handler must not parse another line with this parser while it still uses its view, which the
// next parse invalidates.
LineParser& thread_line_parser() {
  thread_local LineParser parser;
  return parser;
}

}  // namespace tolvex::session_logs
