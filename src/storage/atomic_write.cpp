/*
 * Replaces a file by filling a temporary beside it and renaming that over the target. The two
 * path-based writers differ in how they check the path and choose the permission bits, then meet
 * in write_and_rename; the variant that works from a folder descriptor runs the same sequence
 * relative to that folder. The order matters: the bits are set before the content goes in, and the
 * content is flushed before the rename, so the name is not switched to data still waiting to reach
 * the disk. No lock is taken here, so of two concurrent writers the later rename wins.
 */
#include "storage/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/fd.h"
#include "core/unicode.h"
#include "storage/os_error.h"

namespace tolvex::storage {
namespace fs = std::filesystem;

namespace {

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal arrived before any byte was taken; data is unchanged, so the same call is simply
      // repeated.
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    // write may take fewer bytes than offered: if it takes 4 of 10, the next pass offers the
    // remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return Err(last_os_error());
  }
  return {};
}

// Makes the rename itself durable; a failure here does not undo the write.
void sync_folder(const fs::path& folder) {
  // The parent path of a bare name such as "a.json" is empty, which stands for the current
  // directory.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

fs::path temp_path_for(const fs::path& target) {
  // Staying in the target's folder keeps the rename within one filesystem, which rename requires.
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), crypto::uuid_v4());
}

// Steps 4 to 8 shared by both writers: exclusive temporary, write, flush,
// optional mode, rename.
Status write_and_rename(const fs::path& target, std::string_view contents, mode_t create_mode,
                        std::optional<mode_t> exact_mode) {
  fs::path temp = temp_path_for(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
  if (fd < 0) return Err(last_os_error());
  core::UniqueFd owned(fd);
  // The mode given to open is reduced by the umask; fchmod is not, so the file gets exactly these
  // bits.
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) {
    // The error text is taken first, because unlink may overwrite errno.
    std::string err = last_os_error();
    ::unlink(temp.c_str());
    return Err(err);
  }
  TRY(write_all(fd, contents));
  TRY(sync_fd(fd));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string err = last_os_error();
    (void)::unlink(temp.c_str());
    return Err(err);
  }
  owned.reset();
  sync_folder(target.parent_path());
  return {};
}

}  // namespace

Status write_string_atomically(const fs::path& target, std::string_view contents) {
  if (target.empty() || target == target.root_path()) return Errf("Storage path has no parent: {}", target.string());
  if (!target.parent_path().empty()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  fs::path name = target.filename();
  // A path ending in a slash has an empty filename, so it is refused here.
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name.string()))
    return Errf("Storage path has invalid filename: {}", target.string());
  return write_and_rename(target, contents, 0666, std::nullopt);
}

Status replace_file_atomically(const fs::path& requested, std::string_view contents, const ReplaceOptions& options) {
  fs::path target = requested;
  if (options.through_symlink) {
    // Follow the chain of links by hand: the final target may not exist yet.
    for (int hops = 0; hops < 40; ++hops) {
      std::error_code ec;
      // A path with nothing behind it is not a link either, so the loop ends and that path becomes
      // the file to create.
      if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
      fs::path next = fs::read_symlink(target, ec);
      if (ec) return Err(os_error_text(ec));
      // A relative link counts from the link's own folder: /a/x.json pointing to ../b/y.json
      // becomes /a/../b/y.json.
      target = next.is_absolute() ? next : target.parent_path() / next;
    }
  }
  fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return Err(os_error_text(EISDIR));
  if (options.create_parent && target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  struct stat st{};
  std::optional<mode_t> exact;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Err(os_error_text(EISDIR));
    // Masks off the file type and keeps the permission, set-id and sticky bits: 0100640 gives
    // 0640.
    if (S_ISREG(st.st_mode)) exact = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Err(last_os_error());
  } else if (options.new_file_mode != 0666) {
    // With 0666, exact stays empty and the umask decides; a mode such as 0600 is set as given.
    exact = options.new_file_mode;
  }
  if (options.force_mode) exact = options.new_file_mode;
  // Start private so a secret is never readable by others, then widen to
  // the mode the file should end with.
  return write_and_rename(target, contents, exact ? 0600 : 0666, exact);
}

Status replace_file_atomically_at(int dir_fd, const std::string& name, std::string_view contents,
                                  mode_t new_file_mode) {
  // A slash would let the name reach outside the folder behind dir_fd, so only a direct entry is
  // accepted.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Err(os_error_text(EINVAL));
  struct stat st{};
  std::optional<mode_t> exact;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return Err(os_error_text(EISDIR));
    if (S_ISREG(st.st_mode)) exact = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Err(last_os_error());
  } else if (new_file_mode != 0666) {
    exact = new_file_mode;
  }
  std::string temp = fmt::format(".{}.{}.tmp", name, crypto::uuid_v4());
  int fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exact ? 0600 : 0666);
  if (fd < 0) return Err(last_os_error());
  core::UniqueFd owned(fd);
  // Callers pass last_os_error() as the argument, so the text is built before unlinkat can change
  // errno.
  auto fail = [&](std::string err) -> Status {
    (void)::unlinkat(dir_fd, temp.c_str(), 0);
    return Err(std::move(err));
  };
  if (exact && ::fchmod(fd, *exact) != 0) return fail(last_os_error());
  if (auto st2 = write_all(fd, contents); !st2) return fail(st2.error());
  if (auto st2 = sync_fd(fd); !st2) return fail(st2.error());
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return fail(last_os_error());
  (void)::fsync(dir_fd);
  return {};
}

}  // namespace tolvex::storage
