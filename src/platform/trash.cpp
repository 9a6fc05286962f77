/*
 * Moves a file, folder or link into the user's trash by renaming it, never by copying. A path is
 * turned into an open parent folder plus an entry name, and the rest works on that pair. The
 * entry's device decides between the home trash and one at the top of its own mount. For each
 * candidate name the info record is committed before the item moves, and it is removed again if
 * the name turns out to be taken or the rename fails.
 */
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/env.h"
#include "core/file_io.h"

namespace tolvex::platform {

namespace {

Status make_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return Err(core::last_os_error());
}

Status make_trash_dirs(const std::filesystem::path& trash) {
  std::error_code ec;
  // The error is dropped here because a missing parent makes the next mkdir fail, and that error
  // is returned.
  std::filesystem::create_directories(trash.parent_path(), ec);
  TRY(make_dir(trash));
  TRY(make_dir(trash / "files"));
  TRY(make_dir(trash / "info"));
  return {};
}

// The name of the n-th try: "a.txt", then "a.2.txt", "a.3.txt", ...
std::string numbered_name(const std::string& name, int n) {
  if (n == 1) return name;
  // The search starts at 1 so a leading dot stays part of the name: ".bashrc" becomes ".bashrc.2",
  // while "a.tar.gz" becomes "a.2.tar.gz".
  auto dot = name.find('.', 1);
  if (dot == std::string::npos) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

std::string local_deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// The top folder of the mount that holds `path`.
std::filesystem::path mount_top(const std::filesystem::path& path, dev_t device) {
  std::filesystem::path at = path;
  while (at.has_relative_path()) {
    std::filesystem::path parent = at.parent_path();
    struct stat st {};
    // A parent on another device means `at` is the mount's top; a parent that can't be read also
    // ends the climb there.
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    at = parent;
  }
  return at;
}

}  // namespace

std::filesystem::path home_trash_dir() {
  auto xdg = env::get("XDG_DATA_HOME");
  // A relative value is no value (the XDG rule).
  if (xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg) / "Trash";
  return std::filesystem::path(env::home_dir()) / ".local/share/Trash";
}

std::string trash_escape_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Bytes above 127 may be negative as char, which isalnum and the shift below can't take. Byte
    // 0xC3 gives 12 and 3, so "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Status move_to_trash(const std::filesystem::path& item) {
  std::filesystem::path absolute = item.is_absolute() ? item : std::filesystem::absolute(item);
  std::filesystem::path parent = absolute.parent_path();
  core::UniqueFd dir(::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err(core::last_os_error());
  // A path ending in a slash has an empty filename, which the call refuses.
  return move_to_trash_at(dir.get(), absolute.filename().string(), absolute);
}

Status move_to_trash_at(int dir_fd, const std::string& name, const std::filesystem::path& shown_as) {
  TRY(core::refuse_nul_path(name));
  // A slash or ".." would let the lookup leave the folder open at dir_fd.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Err(core::os_error_text(EINVAL));
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err(core::last_os_error());

  std::filesystem::path trash = home_trash_dir();
  // The home trash must exist before its device can be read, so it is made even when the item goes
  // elsewhere.
  TRY(make_trash_dirs(trash));
  struct stat trash_st {};
  if (::stat(trash.c_str(), &trash_st) != 0) return Err(core::last_os_error());
  std::string recorded_path = shown_as.string();
  // A rename can't cross devices. With a mount at /mnt/usb, /mnt/usb/docs/a.txt goes to that
  // mount's trash and is recorded as "docs/a.txt".
  if (trash_st.st_dev != st.st_dev) {
    std::filesystem::path top = mount_top(shown_as.parent_path(), st.st_dev);
    trash = top / (".Trash-" + std::to_string(::getuid()));
    TRY(make_dir(trash));
    TRY(make_dir(trash / "files"));
    TRY(make_dir(trash / "info"));
    // Paths in a mount's own trash are relative to its top.
    recorded_path = shown_as.lexically_relative(top).string();
  }

  std::string info = "[Trash Info]\nPath=" + trash_escape_path(recorded_path) +
                     "\nDeletionDate=" + local_deletion_date() + "\n";
  for (int n = 1; n <= 10000; ++n) {
    std::string taken_name = numbered_name(name, n);
    // The info file is made first and exclusively: it reserves the name.
    auto writer = TRY(core::NewFileWriter::create(trash / "info", 0600));
    TRY(writer.write(info));
    auto committed = writer.commit(taken_name + ".trashinfo");
    if (!committed) {
      if (committed.error().os_errno() == EEXIST) continue;
      return committed;
    }
    struct stat taken {};
    // A rename would replace a file already there, even one without an info record. lstat also
    // counts a dangling link as taken.
    if (::lstat((trash / "files" / taken_name).c_str(), &taken) == 0) {
      ::unlink((trash / "info" / (taken_name + ".trashinfo")).c_str());
      continue;
    }
    // The entry of the open folder moves, whatever its path now leads to.
    if (::renameat(dir_fd, name.c_str(), AT_FDCWD, (trash / "files" / taken_name).c_str()) != 0) {
      // Read before the unlink, which may overwrite errno.
      auto error = core::last_os_error();
      ::unlink((trash / "info" / (taken_name + ".trashinfo")).c_str());
      return Err(std::move(error));
    }
    return {};
  }
  return Err("no free name in the trash");
}

}  // namespace tolvex::platform
