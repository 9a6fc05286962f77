#include "core/path_place.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/file_io.h"

namespace tolvex::core {

std::optional<std::filesystem::path> opened_path(int fd) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return path;
}

PathPlace place_of_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved) {
  if (!path_starts_with(resolved, canonical_root)) return PathPlace::Outside;
  auto it = resolved.begin();
  for (auto r = canonical_root.begin(); r != canonical_root.end() && !r->empty(); ++r) ++it;
  for (; it != resolved.end(); ++it)
    if (*it == ".git") return PathPlace::InGitFolder;
  return PathPlace::Inside;
}

Status require_inside(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                      std::string_view outside, std::string_view in_git) {
  switch (place_of_resolved(canonical_root, resolved)) {
    case PathPlace::Inside: return {};
    case PathPlace::Outside: return Err(std::string(outside));
    case PathPlace::InGitFolder: return Err(std::string(in_git));
  }
  return Err(std::string(outside));
}

Status require_opened_inside(const std::filesystem::path& canonical_root, int fd, std::string_view outside,
                             std::string_view in_git) {
  auto now = opened_path(fd);
  if (!now) return Err(std::string(outside));
  return require_inside(canonical_root, *now, outside, in_git);
}

bool opened_inside(const std::filesystem::path& canonical_root, int fd) {
  auto now = opened_path(fd);
  return now && place_of_resolved(canonical_root, *now) == PathPlace::Inside;
}

Result<UniqueFd> open_resolved(const std::filesystem::path& canonical_root, const std::filesystem::path& resolved,
                               int flags) {
  if (place_of_resolved(canonical_root, resolved) != PathPlace::Inside) return OsErr(EXDEV, os_error_text(EXDEV));
  std::filesystem::path below;
  auto it = resolved.begin();
  for (auto r = canonical_root.begin(); r != canonical_root.end() && !r->empty(); ++r) ++it;
  for (; it != resolved.end(); ++it)
    if (!it->empty()) below /= *it;
  UniqueFd root(::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Err(last_os_error());
  auto fd = TRY(open_beneath(root.get(), below, flags));
  if (!opened_inside(canonical_root, fd.get())) return OsErr(ELOOP, os_error_text(ELOOP));
  return fd;
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end == root.end()) return true;
  // A root written with a trailing "/" ends in an empty component.
  return std::next(root_end) == root.end() && root_end->empty();
}

std::filesystem::path user_scope_bound(const std::filesystem::path& scope_home,
                                       const std::filesystem::path& user_home) {
  std::error_code ec;
  auto scope = std::filesystem::weakly_canonical(scope_home, ec);
  if (ec || user_home.empty()) return scope_home;
  auto home = std::filesystem::canonical(user_home, ec);
  if (ec || home == home.root_path() || !path_starts_with(scope, home)) return scope_home;
  return home;
}

}  // namespace tolvex::core
