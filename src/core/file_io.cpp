/*
 * Reads whole files, replaces files through a temporary and a rename, and opens, lists and removes
 * entries relative to folder descriptors. Failures come back as results that carry the operating
 * system's text. The readers meet in read_fd_bytes and read_fd_capped. The replacing writers
 * settle the target's name, folder and mode first and then hand over to write_in_folder, which
 * clears old temporaries, writes, syncs and renames. NewFileWriter is the variant for a file built
 * in pieces: create, then write, then commit, which links the file in and refuses an existing
 * name. The descent functions hold one folder open while they open the next, so a path is checked
 * by opening it.
 */
#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/fd.h"
#include "core/path_place.h"
#include "core/unicode.h"

namespace tolvex::core {
namespace fs = std::filesystem;

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

Error last_os_error() {
  // Taken before the text is built, since formatting may itself change errno.
  int error_number = errno;
  return Error(ErrorKind::Os, os_error_text(error_number), error_number);
}

std::string os_error_text(const std::error_code& ec) {
  // On POSIX both categories carry errno values, so they share the "(os error N)" form. Another
  // category's number would mean something else to strerror_r, so its own message is used.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

Status refuse_nul_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return OsErr(EINVAL, std::string(kNulPathText));
  return {};
}

Result<fs::path> path_from_text(std::string_view text) {
  TRY(refuse_nul_path(text));
  return fs::path(std::string(text));
}

Result<fs::path> absolute_path_from_text(std::string_view text, std::string_view label) {
  // A text of blanks counts as empty, but nothing is trimmed: " /a" passes this test and is then
  // refused as not absolute, because its first character is a space.
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return Errf("{} cannot be empty.", label);
  auto path = TRY(path_from_text(text));
  if (!path.is_absolute()) return Errf("{} must be absolute.", label);
  return path;
}

// Starts at the descriptor's current offset, so read_file_bytes can use it to fetch the rest of a
// file it has partly read. A failed read drops the bytes gathered so far.
Result<std::string> read_fd_bytes(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

Result<std::string> read_file_bytes(const fs::path& path) {
  TRY(refuse_nul_path(path.native()));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  // A regular file is read straight into a string of its size, plus a byte
  // that shows whether it grew meanwhile: growing the string through a
  // buffer copied a large file several times over.
  struct stat st {};
  // A size of zero does not prove a file empty: entries under /proc report 0 and still have
  // content. Those, pipes, devices and a failed fstat go to the plain loop, which needs no size.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return read_fd_bytes(fd.get());
  std::string out;
  // The callback below can only return a length, so a read error leaves it through this variable
  // and is turned into the result afterwards.
  Status failed;
  out.resize_and_overwrite(static_cast<std::size_t>(st.st_size) + 1, [&](char* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
      ssize_t n = ::read(fd.get(), data + used, size - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = Err(last_os_error());
        return std::size_t{0};
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    return used;
  });
  if (!failed) return std::unexpected(failed.error());
  // With a reported size of 10 the string has room for 11. Reading 10 bytes and then the end gives
  // 10, and the file is complete. An 11th byte means it grew, and the next line goes on from
  // offset 11, where the descriptor now stands.
  if (out.size() <= static_cast<std::size_t>(st.st_size)) return out;
  out += TRY(read_fd_bytes(fd.get()));
  return out;
}

Result<std::string> read_regular_file_capped(const fs::path& path, std::uint64_t cap) {
  TRY(refuse_nul_path(path.native()));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  return read_fd_capped(fd.get(), cap);
}

Result<std::string> read_regular_file_capped_at(int dir_fd, const std::string& name, std::uint64_t cap) {
  TRY(refuse_nul_path(name));
  // O_NOFOLLOW guards just the last component, so a slash would let the name pass through a link
  // or into another folder. The name ".." gets past this test but opens as a folder, which
  // read_fd_capped refuses with EISDIR.
  if (name.empty() || name.find('/') != std::string::npos) return OsErr(EINVAL, os_error_text(EINVAL));
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  return read_fd_capped(fd.get(), cap);
}

Result<std::string> read_checked_file_capped(const fs::path& resolved, std::uint64_t cap) {
  TRY(refuse_nul_path(resolved.native()));
  UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  // The bytes come from this descriptor, so what it is decides: a folder on
  // the way swapped for a link since the check shows as another path here.
  auto opened = opened_path(fd.get());
  // Compared before the first byte is read. A path that cannot be determined is refused like one
  // that differs, and `resolved` has to be in canonical form already, since the two are compared
  // as written.
  if (!opened || *opened != resolved) return Err("the file moved after it was checked");
  return read_fd_capped(fd.get(), cap);
}

std::optional<std::string> read_regular_file_head(const fs::path& path, std::size_t bytes) {
  // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling
  // terminal.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string head(bytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop as the end of the file does: the caller gets the bytes that came
    // before it, possibly none.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

// The type is checked on the open descriptor, not on a path, so what was checked is what gets
// read. The size from fstat is a first guess; the loop enforces the cap on the bytes that really
// arrive.
Result<std::string> read_fd_capped(int fd, std::uint64_t cap) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(last_os_error());
  if (S_ISDIR(st.st_mode)) return OsErr(EISDIR, os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return OsErr(EINVAL, "not a regular file");
  auto too_large = [cap] { return OsErr(EFBIG, fmt::format("file is larger than {} bytes", cap)); };
  // A file already over the cap is refused before memory is set aside for it.
  if (static_cast<std::uint64_t>(st.st_size) > cap) return too_large();
  std::string out;
  // Sized without zero-filling: read() fills it right away. One byte more
  // shows a file that grew past the cap meanwhile.
  out.resize_and_overwrite(static_cast<std::size_t>(st.st_size) + 1, [](char*, std::size_t n) { return n; });
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file is longer than fstat said. With cap 100 and a reported size of
    // 10 the buffer starts at 11; once full it grows to min(101, 11 + 65536) = 101. If those fill
    // too, there are 101 bytes, more than the cap, and the read fails without going further.
    if (filled == out.size()) {
      if (out.size() > cap) return too_large();
      out.resize(std::min<std::uint64_t>(cap + 1, out.size() + 65536));
    }
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > cap) return too_large();
  // Cuts off the tail that no read filled, whose contents are indeterminate.
  out.resize(filled);
  return out;
}

namespace {

using StepResult = std::expected<void, AtomicWriteError>;

// `temporary` stays empty for failures that come before a temporary has a name, which is how
// AtomicWriteError tells the two apart.
std::unexpected<AtomicWriteError> failed(AtomicWriteStep step, std::string text, std::string temporary = {}) {
  return std::unexpected(AtomicWriteError{step, fs::path(std::move(temporary)), std::move(text)});
}

}  // namespace

// write() may take fewer bytes than offered, so the view is shortened by what was taken and the
// rest offered again. Empty data succeeds without a system call.
Status write_fd_bytes(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status append_to_file(const fs::path& path, std::string_view bytes) {
  TRY(refuse_nul_path(path.native()));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return Err(last_os_error());
  // One write call: O_APPEND places it whole at the end, so appenders that
  // do not share a lock still never interleave within a line.
  ssize_t n;
  do {
    n = ::write(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Err(last_os_error());
  // Reached when the kernel took just part of the bytes. The substr skips what is already in the
  // file, so nothing is appended twice.
  if (static_cast<std::size_t>(n) != bytes.size()) TRY(write_fd_bytes(fd.get(), bytes.substr(static_cast<std::size_t>(n))));
  if (::fsync(fd.get()) != 0) return Err(last_os_error());
  return {};
}

namespace {

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return Err(last_os_error());
  }
  return {};
}

// ".{name}." + a lower-case UUID + ".tmp", as temporary_name makes it.
bool is_temporary_of(std::string_view entry, std::string_view name) {
  constexpr size_t kUuidLength = 36;
  // The exact length comes first because the indexing below relies on it. For "a.json" it is 1 + 6
  // + 1 + 36 + 4 = 48, with the UUID starting at offset 8. The match is this strict because
  // remove_stale_temporaries deletes what passes.
  if (entry.size() != 1 + name.size() + 1 + kUuidLength + 4) return false;
  if (entry[0] != '.' || entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.') return false;
  if (!entry.ends_with(".tmp")) return false;
  std::string_view uuid = entry.substr(2 + name.size(), kUuidLength);
  for (size_t i = 0; i < uuid.size(); ++i) {
    char c = uuid[i];
    // The dashes of the 8-4-4-4-12 grouping; the other positions must be lower-case hex digits, so
    // an upper-case UUID does not match.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The UUID gives concurrent writers of one file separate temporaries. Change this shape together
// with is_temporary_of, or leftovers will no longer be recognised.
std::string temporary_name(std::string_view name) { return fmt::format(".{}.{}.tmp", name, crypto::uuid_v4()); }

// Temporaries of `name` left by a writer that died. A live writer finishes
// long before kStaleTemporaryAfter, so an older one is nobody's.
void remove_stale_temporaries(int dir_fd, std::string_view name) {
  // closedir() closes the descriptor it was given, so the listing works on a copy and the caller's
  // dir_fd stays open. The copy shares its read position with dir_fd, hence the rewind before
  // reading. This clean-up is best effort: a failure just ends it, and the write goes ahead.
  int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return;
  DIR* dir = ::fdopendir(dup_fd);
  // The stream owns the descriptor only once fdopendir has succeeded; until then it has to be
  // closed here.
  if (!dir) {
    ::close(dup_fd);
    return;
  }
  ::rewinddir(dir);
  auto now = std::chrono::system_clock::now();
  while (struct dirent* entry = ::readdir(dir)) {
    if (!is_temporary_of(entry->d_name, name)) continue;
    struct stat st{};
    // A link or folder that happens to bear such a name is left alone.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto mtime = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    // The age counts from the last modification, so a writer still adding bytes keeps its
    // temporary young. A file dated in the future has a negative age and stays.
    if (now - mtime > kStaleTemporaryAfter) (void)::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Whether an existing entry is replaced with its own mode, or a new file is
// made (exactly `new_file_mode` when stricter than 0666).
struct TargetMode {
  // Empty means the file is created with 0666 and the umask decides; a value is set with fchmod,
  // which ignores the umask.
  std::optional<mode_t> exact;
};

std::expected<TargetMode, AtomicWriteError> target_mode(int dir_fd, const std::string& name, mode_t new_file_mode,
                                                   bool force_mode) {
  TargetMode out;
  struct stat st{};
  // The entry itself is examined, not what a link leads to. A link is neither folder nor regular
  // file, so it leaves `exact` empty and the new file gets new_file_mode.
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Found here before anything is written, though reported as the Replace step, where the rename
    // would have failed.
    if (S_ISDIR(st.st_mode)) return std::unexpected(AtomicWriteError{AtomicWriteStep::Replace, {}, os_error_text(EISDIR)});
    if (S_ISREG(st.st_mode)) out.exact = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(AtomicWriteError{AtomicWriteStep::Prepare, {}, last_os_error()});
  }
  // An existing file's mode wins over new_file_mode unless forced. With 0640 on disk and 0600
  // asked for, the result is 0640, or 0600 with force_mode. With no file and 0666 asked for,
  // `exact` stays empty.
  if (!out.exact && new_file_mode != 0666) out.exact = new_file_mode;
  if (force_mode) out.exact = new_file_mode;
  return out;
}

// Temporary in the folder, written and flushed, renamed over `name`; the
// temporary is gone again on every failure.
StepResult write_in_folder(int dir_fd, const std::string& name, std::string_view contents,
                           std::optional<mode_t> exact_mode, const fs::path& folder) {
  remove_stale_temporaries(dir_fd, name);
  std::string temp = temporary_name(name);
  // For messages only; the file operations use dir_fd and the bare name, so they do not depend on
  // the folder's path still leading there.
  std::string shown = (folder / temp).string();
  // Start private so a secret is never readable by others, then widen to the
  // mode the file should end with.
  UniqueFd fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       exact_mode ? 0600 : 0666));
  // Uses failed() rather than the `fail` below: this call created nothing, so there is nothing to
  // unlink.
  if (!fd) return failed(AtomicWriteStep::WriteTemporary, last_os_error(), shown);
  auto fail = [&](AtomicWriteStep step, std::string text) {
    (void)::unlinkat(dir_fd, temp.c_str(), 0);
    return failed(step, std::move(text), shown);
  };
  // Done before the rename, so the file does not appear under its final name with the provisional
  // mode.
  if (exact_mode && ::fchmod(fd.get(), *exact_mode) != 0) return fail(AtomicWriteStep::WriteTemporary, last_os_error());
  if (auto st = write_fd_bytes(fd.get(), contents); !st) return fail(AtomicWriteStep::WriteTemporary, st.error());
  // Has to come before the rename. Otherwise a crash could leave the new name on disk while its
  // contents were never written out.
  if (auto st = sync_fd(fd.get()); !st) return fail(AtomicWriteStep::WriteTemporary, st.error());
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0)
    return fail(AtomicWriteStep::Replace, last_os_error());
  fd.reset();
  // Makes the rename itself durable; a failure here does not undo the write.
  (void)::fsync(dir_fd);
  return {};
}

std::expected<UniqueFd, std::string> open_folder(const fs::path& folder) {
  // parent_path() of a bare name such as "a.json" is empty, which stands for the current folder.
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_os_error());
  return fd;
}

// Keeps the text and drops the step and the temporary's path, for callers that want a plain
// Status.
Status as_status(const StepResult& r) {
  if (r) return {};
  return Err(r.error().text);
}

}  // namespace

Result<fs::path> final_link_target(const fs::path& path) {
  fs::path target = path;
  // Followed by hand: the final target may not exist yet.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // An entry that does not exist is no symlink, so a link to a missing file ends here with that
    // file's path. The error code is not consulted: an entry that cannot be examined is returned
    // too, and opening its folder or writing there reports the problem.
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
    fs::path next = fs::read_symlink(target, ec);
    if (ec) return Err(os_error_text(ec));
    // A relative link counts from the folder that holds it: /a/b.json pointing to "c/d.json"
    // becomes /a/c/d.json.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  // A ring such as a -> b -> a never reaches an entry that is no link and ends here.
  return Err(os_error_text(ELOOP));
}

namespace {

// Where a link leads, a pipe, a device or a socket is never replaced by a
// file: through a store linked to /dev/zero the rename would put a file in
// the device's place for the whole system. (The store's own entry, no link,
// is the program's to replace.)
bool is_special_file(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

constexpr std::string_view kNotRegularText = "not a regular file";

}  // namespace

Status write_string_atomically(const fs::path& requested, std::string_view contents) {
  TRY(refuse_nul_path(requested.native()));
  // A store file that is a link (a dotfiles set-up) is written where it
  // points; the link stays.
  const fs::path target = TRY(final_link_target(requested));
  // The two paths differ just when a link was followed, so an entry named directly is not held to
  // this test.
  if (target != requested && is_special_file(target)) return OsErr(EINVAL, std::string(kNotRegularText));
  if (target.empty() || target == target.root_path()) return Errf("Storage path has no parent: {}", target.string());
  if (!target.parent_path().empty()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  fs::path name = target.filename();
  // Covers a path ending in a slash, whose filename is empty, as well as "." and "..".
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name.string()))
    return Errf("Storage path has invalid filename: {}", target.string());
  auto dir = open_folder(target.parent_path());
  if (!dir) return Err(dir.error());
  // No exact mode is passed, so the new file gets 0666 less the umask even where the old one had
  // other permission bits. replace_file_atomically is the one that keeps them.
  return as_status(write_in_folder(dir->get(), name.string(), contents, std::nullopt, target.parent_path()));
}

// Prepares in a fixed order: follow the link if asked, check the name, create the parent if asked,
// open the folder, then read the old mode through that same descriptor. Each failure is labelled
// with its step. By default a link is replaced, not followed.
std::expected<void, AtomicWriteError> replace_file_atomically_in_steps(const fs::path& requested,
                                                                       std::string_view contents,
                                                                       const ReplaceOptions& options) {
  if (auto refused = refuse_nul_path(requested.native()); !refused)
    return failed(AtomicWriteStep::Prepare, refused.error());
  fs::path target = requested;
  if (options.through_symlink) {
    auto followed = final_link_target(requested);
    if (!followed) return failed(AtomicWriteStep::Prepare, followed.error());
    target = std::move(*followed);
    if (target != requested && is_special_file(target)) return failed(AtomicWriteStep::Replace, std::string(kNotRegularText));
  }
  fs::path name = target.filename();
  // Such a path names a folder, so it gets the error that writing to a folder gives.
  if (name.empty() || name == "." || name == "..") return failed(AtomicWriteStep::Prepare, os_error_text(EISDIR));
  if (options.create_parent && target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failed(AtomicWriteStep::Prepare, os_error_text(ec));
  }
  auto dir = open_folder(target.parent_path());
  if (!dir) return failed(AtomicWriteStep::Prepare, dir.error());
  auto mode = target_mode(dir->get(), name.string(), options.new_file_mode, options.force_mode);
  if (!mode) return std::unexpected(mode.error());
  return write_in_folder(dir->get(), name.string(), contents, mode->exact, target.parent_path());
}

Status replace_file_atomically(const fs::path& target, std::string_view contents, const ReplaceOptions& options) {
  return as_status(replace_file_atomically_in_steps(target, contents, options));
}

Status replace_file_atomically_at(int dir_fd, const std::string& name, std::string_view contents,
                                  mode_t new_file_mode) {
  TRY(refuse_nul_path(name));
  // A single plain component is required, since a slash or ".." would take the write out of the
  // folder that dir_fd holds.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Err(os_error_text(EINVAL));
  auto mode = target_mode(dir_fd, name, new_file_mode, false);
  if (!mode) return Err(mode.error().text);
  return as_status(write_in_folder(dir_fd, name, contents, mode->exact, {}));
}


Result<NewFileWriter> NewFileWriter::create(const fs::path& folder, mode_t mode) {
  TRY(refuse_nul_path(folder.native()));
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err(last_os_error());
  // `dir` closes when this returns; create_at has made its own copy by then.
  return create_at(dir.get(), mode);
}

Result<NewFileWriter> NewFileWriter::create_at(int dir_fd, mode_t mode) {
  NewFileWriter w;
  w.dir_fd_ = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (w.dir_fd_ < 0) return Err(last_os_error());
  // The final name is not known until commit(), so the temporary carries "new" in its place.
  w.temp_ = temporary_name("new");
  w.fd_ = ::openat(w.dir_fd_, w.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (w.fd_ < 0) {
    auto error = last_os_error();
    // Nothing was created, so the name is cleared to keep the destructor from unlinking an entry
    // this writer does not own. The error is taken first, before other calls can change errno.
    w.temp_.clear();
    return Err(std::move(error));
  }
  return w;
}

// The source is left with -1 for both descriptors and an empty name, so its destructor neither
// closes nor unlinks what now belongs here. A moved-from string has no guaranteed value, hence the
// explicit clear.
NewFileWriter::NewFileWriter(NewFileWriter&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      buffer_(std::move(other.buffer_)) {
  other.temp_.clear();
}

NewFileWriter::~NewFileWriter() { discard(); }

// Shared by the destructor and commit(), and harmless to repeat because it resets what it
// released. The unlink goes through dir_fd_, so it must come before that descriptor is closed.
void NewFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0 && !temp_.empty()) (void)::unlinkat(dir_fd_, temp_.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  fd_ = -1;
  dir_fd_ = -1;
  temp_.clear();
}

Status NewFileWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto st = write_fd_bytes(fd_, buffer_);
  buffer_.clear();
  return st;
}

Status NewFileWriter::write(std::string_view bytes) {
  // After commit(), or once moved from, there is no open file and the call fails with EBADF.
  if (fd_ < 0) return Err(os_error_text(EBADF));
  constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
  // Small pieces are gathered to save system calls. With 60000 bytes held and 10000 more, 70000
  // exceeds 65536, so the held bytes go out first and the new ones are buffered. A piece larger
  // than the buffer is written directly, after that flush, so the order of the bytes is kept.
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    TRY(flush_buffer());
    if (bytes.size() > kBufferBytes) return write_fd_bytes(fd_, bytes);
  }
  buffer_.append(bytes);
  return {};
}

Status NewFileWriter::set_mode(mode_t mode) {
  if (fd_ < 0) return Err(os_error_text(EBADF));
  if (::fchmod(fd_, mode) != 0) return Err(last_os_error());
  return {};
}

// Until the link succeeds the temporary and the open descriptors stay, so after EEXIST the caller
// can commit again under another name. Once it succeeds, failures to unlink or to sync the folder
// are ignored, because the file already has its name.
Status NewFileWriter::commit(const std::string& name) {
  if (fd_ < 0) return Err(os_error_text(EBADF));
  TRY(refuse_nul_path(name));
  TRY(flush_buffer());
  // Synced before the link, so the name does not appear for contents that have not reached the
  // disk.
  TRY(sync_fd(fd_));
  // link() refuses an existing name, where rename() would replace it.
  if (::linkat(dir_fd_, temp_.c_str(), dir_fd_, name.c_str(), 0) != 0) return Err(last_os_error());
  (void)::unlinkat(dir_fd_, temp_.c_str(), 0);
  // Tells discard() below that there is no temporary left to remove.
  temp_.clear();
  (void)::fsync(dir_fd_);
  discard();
  return {};
}


namespace {

// The errno of a failed descent step: a link in a folder's place is ELOOP
// whatever the kernel answered for O_DIRECTORY | O_NOFOLLOW.
int descent_errno(int dir_fd, const char* name, int err) {
  struct stat st{};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return err;
}

}  // namespace

Result<UniqueFd> open_dir_beneath(int dir_fd, const fs::path& rel, bool create) {
  TRY(refuse_nul_path(rel.native()));
  // A copy, because the loop closes `current` at each step and the caller's descriptor must
  // survive. With an empty `rel` this copy is the result.
  UniqueFd current(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return Err(last_os_error());
  for (const auto& part : rel) {
    // Trailing slashes yield an empty part and a leading one yields "/". Both are skipped, so
    // "/a/b" is taken as "a/b" below dir_fd.
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") return OsErr(EXDEV, os_error_text(EXDEV));
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), part.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the entry in between, which is as good. The second open
      // still uses O_NOFOLLOW, so a link put there is refused.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return Err(last_os_error());
      next = ::openat(current.get(), part.c_str(), kFlags);
    }
    if (next < 0) {
      int err = descent_errno(current.get(), part.c_str(), errno);
      return OsErr(err, os_error_text(err));
    }
    // The parent is closed only now, after its child has been opened through it.
    current.reset(next);
  }
  return current;
}

Result<UniqueFd> open_dir_beneath(const fs::path& base, const fs::path& rel, bool create) {
  TRY(refuse_nul_path(base.native()));
  if (create) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return OsErr(ec.value(), os_error_text(ec));
  }
  UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  return open_dir_beneath(fd.get(), rel, create);
}

Result<UniqueFd> open_beneath_by_steps(int dir_fd, const fs::path& rel, int flags) {
  TRY(refuse_nul_path(rel.native()));
  flags |= O_CLOEXEC;
  // An empty path, "a/" and "a/." name a folder itself. It is reached step by step and then
  // reopened as "." because open_dir_beneath uses its own flags, not the caller's.
  if (!rel.has_filename() || rel.filename() == ".") {
    auto dir = TRY(open_dir_beneath(dir_fd, rel));
    UniqueFd again(::openat(dir.get(), ".", flags));
    if (!again) return Err(last_os_error());
    return again;
  }
  if (rel.filename() == "..") return OsErr(EXDEV, os_error_text(EXDEV));
  auto parent = TRY(open_dir_beneath(dir_fd, rel.parent_path()));
  const std::string name = rel.filename().string();
  // The parent was reached without links, and O_NOFOLLOW holds the last component to the same
  // rule.
  UniqueFd fd(::openat(parent.get(), name.c_str(), flags | O_NOFOLLOW));
  if (!fd) {
    int err = descent_errno(parent.get(), name.c_str(), errno);
    return OsErr(err, os_error_text(err));
  }
  return fd;
}

Result<UniqueFd> open_beneath(int dir_fd, const fs::path& rel, int flags) {
  TRY(refuse_nul_path(rel.native()));
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  // The kernel answers an empty path with ENOENT, so the folder itself is asked for as ".".
  const std::string text = rel.empty() ? std::string(".") : rel.string();
  long fd = ::syscall(SYS_openat2, dir_fd, text.c_str(), &how, sizeof how);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  int err = errno;
  // An old kernel, or a sandbox that filters the call: one step at a time.
  if (err == ENOSYS || err == EPERM || err == EINVAL || err == E2BIG) return open_beneath_by_steps(dir_fd, rel, flags);
  if (err == EXDEV) err = ELOOP;  // the way leads out: as a link would
  return OsErr(err, os_error_text(err));
#else
  return open_beneath_by_steps(dir_fd, rel, flags);
#endif
}

namespace {

// The names read until the end or a failure, and that failure's errno (0 at
// the end).
int read_entry_names(int dir_fd, std::vector<std::string>& names) {
  int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    // Saved before close(), which may change errno.
    int error = errno;
    ::close(copy);
    return error;
  }
  while (true) {
    // readdir() returns null both at the end and on failure, and only errno tells them apart. It
    // is cleared each round because storing a name may have changed it.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (!ent) break;
    std::string_view name(ent->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int read_errno = errno;
  ::closedir(dir);
  return read_errno;
}

}  // namespace

Result<std::vector<std::string>> entry_names_at(int dir_fd) {
  std::vector<std::string> names;
  // A listing that broke off is dropped here; entry_names_so_far_at returns the names it got.
  if (int error = read_entry_names(dir_fd, names); error != 0) return OsErr(error, os_error_text(error));
  return names;
}

std::vector<std::string> entry_names_so_far_at(int dir_fd, std::string* error) {
  std::vector<std::string> names;
  int failed = read_entry_names(dir_fd, names);
  *error = failed != 0 ? os_error_text(failed) : std::string();
  return names;
}

// Works depth first, since a folder can be removed only when empty. Entries that vanish meanwhile
// count as removed. Another failure stops the walk and leaves the remaining entries in place.
Status remove_tree_at(int dir_fd, const std::string& name) {
  TRY(refuse_nul_path(name));
  struct stat own{};
  if (::fstatat(dir_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Err(last_os_error());
  }
  if (!S_ISDIR(own.st_mode)) {
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return Err(last_os_error());
    return {};
  }
  // If the folder was swapped for a link since the check above, O_NOFOLLOW makes this fail instead
  // of emptying the link's target.
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err(last_os_error());
  // closedir() takes the copy with it, while `fd` stays open for removing the children.
  int dup = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = dup < 0 ? nullptr : ::fdopendir(dup);
  if (!d) {
    if (dup >= 0) ::close(dup);
    return Err(last_os_error());
  }
  // The names are collected before anything is removed, because deleting entries during a listing
  // can make readdir() miss some. The stream is closed by then too, so each level of the recursion
  // holds just one descriptor.
  std::vector<std::string> names;
  while (auto* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  for (const auto& n : names) TRY(remove_tree_at(fd.get(), n));
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Err(last_os_error());
  return {};
}

}  // namespace tolvex::core
