/*
 * Reads, writes, backs up and clears files below a storage root through open folder descriptors,
 * so a later step works on the folder that was opened and not on whatever its path names by then.
 * A batch opens the folders above the root, takes the root lock, opens the root, backs up, removes
 * the listed files and then replaces the new ones in turn. Folder and file failures on the write
 * side carry the caller's texts, with a link on the way told apart; the read side passes system
 * errors on.
 */
#include "project_map_relations/path_safety/confined.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/unicode.h"
#include "storage/json_store.h"

namespace tolvex::project_map_relations::path_safety {

namespace fs = std::filesystem;
using core::UniqueFd;

namespace {

// A refused link can surface as ELOOP or, where a folder was asked for, as ENOTDIR; EXDEV is what
// a lookup held beneath a folder gives when it would leave it. A plain file standing where a
// folder belongs also gives ENOTDIR and counts the same.
bool is_escape(const Error& error) {
  return error.is_os(ELOOP) || error.is_os(EXDEV) || error.is_os(ENOTDIR);
}

std::string backup_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The stamp takes 16 characters and a terminator, well within 32. It is in UTC with fixed-width
  // parts, so names sort by time whatever the local zone.
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

Result<UniqueFd> open_file_at(int dir_fd, const std::string& name) {
  // O_NONBLOCK keeps the open from hanging on a named pipe. The type is then checked on the open
  // descriptor, not on the name, so the entry cannot be swapped between check and read.
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Err(core::last_os_error());
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Err(core::last_os_error());
  if (S_ISDIR(st.st_mode)) return OsErr(EISDIR, core::os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return OsErr(EINVAL, core::os_error_text(EINVAL));
  return fd;
}

Status make_backup(int root_fd, const BatchTexts& texts, const BatchOptions& options) {
  const fs::path folder = fs::path("backups") / ("backup-" + backup_stamp());
  // Stays empty until a folder is needed: with an empty create_backup text, a run that finds
  // nothing to copy leaves no empty backup folder behind.
  std::optional<UniqueFd> backup;
  auto open_backup = [&]() -> Status {
    if (backup) return {};
    auto fd = core::open_dir_beneath(root_fd, folder, true);
    if (!fd) {
      auto prefix = texts.create_backup.empty() ? texts.create_backup_dir : texts.create_backup;
      return Errf("{}{}", prefix, fd.error());
    }
    backup = std::move(*fd);
    return {};
  };
  if (!texts.create_backup.empty()) TRY(open_backup());
  for (std::string_view rel_text : options.backed_up) {
    fs::path rel(rel_text);
    if (!is_regular_beneath(root_fd, rel)) continue;
    TRY(open_backup());
    auto from_dir = core::open_dir_beneath(root_fd, rel.parent_path());
    if (!from_dir) return Errf("{}{}", texts.copy_backup, from_dir.error());
    auto from = open_file_at(from_dir->get(), rel.filename().string());
    if (!from) return Errf("{}{}", texts.copy_backup, from.error());
    auto bytes = core::read_fd_bytes(from->get());
    if (!bytes) return Errf("{}{}", texts.copy_backup, bytes.error());
    auto to_dir = core::open_dir_beneath(backup->get(), rel.parent_path(), true);
    if (!to_dir) return Errf("{}{}", texts.create_backup_dir, to_dir.error());
    if (auto st = core::replace_file_atomically_at(to_dir->get(), rel.filename().string(), *bytes); !st)
      return Errf("{}{}", texts.copy_backup, st.error());
  }
  return {};
}

Status write_one(const project_identity::StorageRoot& root, int root_fd, const BatchFile& file,
                 const BatchTexts& texts) {
  const fs::path rel(file.relative_path);
  // Opening the folder by descriptor comes before the lock, which goes by path, so a link on the
  // way has already ended the write by then.
  auto dir = core::open_dir_beneath(root_fd, rel.parent_path(), true);
  if (!dir) {
    if (is_escape(dir.error())) return Err(std::string(texts.escaped));
    return Errf("{}{}", texts.commit, dir.error());
  }
  auto lock = TRY(storage::acquire_storage_lock(root.path() / rel));
  // Declared outside the branch because content becomes a view into it and has to stay valid until
  // the file is replaced.
  std::string made;
  std::string_view content = file.content;
  if (file.make) {
    made = file.make();
    content = made;
  }
  if (auto st = core::replace_file_atomically_at(dir->get(), rel.filename().string(), content); !st)
    return Errf("{}{}", texts.commit, st.error());
  return {};
}

}  // namespace

Status write_batch(const project_identity::StorageRoot& root, std::span<const BatchFile> files,
                   const BatchTexts& texts, const BatchOptions& options) {
  // The folders above the root first, so the lock file beside the root is
  // never made through a link.
  auto parent = core::open_dir_beneath(root.base, root.below.parent_path(), true);
  if (!parent) {
    if (is_escape(parent.error())) return Err(std::string(texts.escaped));
    return Errf("{}{}", texts.create_root, parent.error());
  }
  auto lock = TRY(storage::acquire_storage_lock(root.path()));
  auto root_fd = core::open_dir_beneath(parent->get(), root.below.filename(), true);
  if (!root_fd) {
    if (is_escape(root_fd.error())) return Err(std::string(texts.escaped));
    return Errf("{}{}", texts.create_root, root_fd.error());
  }
  // The backup must precede the removals, or files named in both lists would be gone before they
  // could be copied.
  if (options.create_backup) TRY(make_backup(root_fd->get(), texts, options));
  for (const auto& rel_text : options.remove_first) {
    fs::path rel(rel_text);
    auto dir = core::open_dir_beneath(root_fd->get(), rel.parent_path());
    if (!dir) continue;
    if (::unlinkat(dir->get(), rel.filename().c_str(), 0) != 0 && errno != ENOENT && errno != ENOTDIR)
      return Errf("{}{}", texts.commit, core::last_os_error());
  }
  // The first failure ends the batch; files replaced before it stay in their new state.
  for (const auto& file : files) TRY(write_one(root, root_fd->get(), file, texts));
  return {};
}

Result<std::optional<UniqueFd>> open_existing_root(const project_identity::StorageRoot& root) {
  auto fd = core::open_dir_beneath(root.base, root.below);
  if (fd) return std::optional<UniqueFd>(std::move(*fd));
  // Only a missing folder counts as "no root"; a refused permission stays an error.
  if (fd.error().is_os(ENOENT)) return std::optional<UniqueFd>();
  return std::unexpected(std::move(fd).error());
}

bool is_regular_beneath(int root_fd, const fs::path& rel) {
  auto dir = core::open_dir_beneath(root_fd, rel.parent_path());
  if (!dir) return false;
  struct stat st{};
  return ::fstatat(dir->get(), rel.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

Result<std::optional<std::string>> read_text_beneath(int root_fd, const fs::path& rel) {
  auto dir = core::open_dir_beneath(root_fd, rel.parent_path());
  if (!dir) {
    if (dir.error().is_os(ENOENT)) return std::optional<std::string>();
    return std::unexpected(std::move(dir).error());
  }
  auto fd = open_file_at(dir->get(), rel.filename().string());
  if (!fd) {
    if (fd.error().is_os(ENOENT)) return std::optional<std::string>();
    return std::unexpected(std::move(fd).error());
  }
  auto bytes = TRY(core::read_fd_bytes(fd->get()));
  if (!unicode::is_valid_utf8(bytes)) return Err("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(bytes));
}

std::vector<std::string> list_beneath(int root_fd, const fs::path& rel) {
  std::vector<std::string> names;
  auto dir = core::open_dir_beneath(root_fd, rel);
  if (!dir) return names;
  // fdopendir takes over the descriptor it gets, and closedir closes it. The duplicate leaves dir
  // its own to close; handing over dir's directly would close it twice.
  int dup = ::fcntl(dir->get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = dup < 0 ? nullptr : ::fdopendir(dup);
  if (!d) {
    // A failed fdopendir has not taken the duplicate, so it has to be closed here.
    if (dup >= 0) ::close(dup);
    return names;
  }
  while (auto* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return names;
}

Status clear_root(const project_identity::StorageRoot& root, std::string_view failure_prefix,
                  std::string_view escaped) {
  // Opens the folder above, since the root's own entry has to be removed from its parent. Missing
  // folders are created, which gives the lock file beside the root a place even when there is
  // nothing to clear.
  auto parent = core::open_dir_beneath(root.base, root.below.parent_path(), true);
  if (!parent) {
    if (is_escape(parent.error())) return Err(std::string(escaped));
    return Errf("{}{}", failure_prefix, parent.error());
  }
  auto lock = TRY(storage::acquire_storage_lock(root.path()));
  if (auto st = core::remove_tree_at(parent->get(), root.below.filename().string()); !st)
    return Errf("{}{}", failure_prefix, st.error());
  return {};
}

}  // namespace tolvex::project_map_relations::path_safety
